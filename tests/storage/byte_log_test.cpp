#include "storage/byte_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "deadline.h"
#include "platform/scratch_file.h"

namespace qvr {
namespace {

// Pieces of every size against blocks of 16 bytes, two of them in memory: reads within a
// block, across blocks, from disk and from memory all give back what was appended.
TEST(ByteLog, GivesBackEveryRangeWhereverItIsKept) {
    ByteLog log(ByteLog::Limits{16, 2, 2});
    std::string all;
    for (std::size_t n = 0; n < 60; ++n) {
        std::string piece(n, static_cast<char>('a' + n % 26));
        EXPECT_EQ(log.append(piece), all.size());
        all += piece;
    }
    // The disk is written beside the appending thread; blocks leave memory at a later append.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (log.blocks_on_disk() < 50 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GE(log.blocks_on_disk(), 50u);
    const std::string tail(48, '!');
    log.append(tail);
    all += tail;
    ASSERT_EQ(log.size(), all.size());
    for (std::size_t from = 0; from < all.size(); from += 7)
        for (const std::size_t size : {std::size_t(1), std::size_t(15), std::size_t(16),
                                       std::size_t(17), std::size_t(100)}) {
            const std::size_t n = std::min(size, all.size() - from);
            ASSERT_EQ(log.read(from, n), std::string_view(all).substr(from, n)) << from;
        }

    // A snapshot reads on another thread while the log grows on, and after it was cleared.
    const ByteLog::Snapshot snapshot = log.snapshot();
    std::string read_back(all.size(), '\0');
    bool read = false;
    std::thread reader([&] { read = snapshot.read(0, read_back.data(), read_back.size()); });
    for (int i = 0; i < 1000; ++i) log.append("more bytes ");
    reader.join();
    EXPECT_TRUE(read);
    EXPECT_EQ(read_back, all);
    log.clear();
    EXPECT_TRUE(log.empty());
    std::string again(all.size(), '\0');
    ASSERT_TRUE(snapshot.read(0, again.data(), again.size()));
    EXPECT_EQ(again, all);
}

TEST(ByteLog, ASmallLogNeverTouchesTheDisk) {
    ByteLog log;
    for (int i = 0; i < 1000; ++i) log.append("a line of the console\n");
    EXPECT_EQ(log.blocks_on_disk(), 0u);
    EXPECT_EQ(log.read(22, 6), "a line");
}

// A scratch file in memory standing in for the disk, which may refuse blocks from the
// `refuse_from`-th write on (as a full disk does) and take `delay` for each write (a slow
// disk). Its counters outlive it, for the test to read after the log let it go.
struct DiskCounters {
    std::atomic<int> writes{0};  // begun
    std::atomic<int> refused{0};
};
class MemoryScratch final : public ScratchFile {
  public:
    MemoryScratch(std::shared_ptr<DiskCounters> counters, int refuse_from,
                  std::chrono::milliseconds delay)
        : counters_(std::move(counters)), refuse_from_(refuse_from), delay_(delay) {}

    bool write(std::uint64_t offset, const char* data, std::size_t size) override {
        const int n = counters_->writes++;
        std::this_thread::sleep_for(delay_);
        if (refuse_from_ >= 0 && n >= refuse_from_) {
            ++counters_->refused;
            return false;
        }
        const std::lock_guard<std::mutex> hold(lock_);
        if (bytes_.size() < offset + size) bytes_.resize(offset + size);
        std::memcpy(bytes_.data() + offset, data, size);
        return true;
    }
    bool read(std::uint64_t offset, char* out, std::size_t size) const override {
        const std::lock_guard<std::mutex> hold(lock_);
        if (offset + size > bytes_.size()) return false;  // never written: nothing to give
        std::memcpy(out, bytes_.data() + offset, size);
        return true;
    }

  private:
    std::shared_ptr<DiskCounters> counters_;
    int refuse_from_;
    std::chrono::milliseconds delay_;
    mutable std::mutex lock_;
    std::string bytes_;
};

// Bytes that differ from block to block and within one, so a block read from the wrong
// place, or not at all, shows.
std::string pattern(std::size_t size, std::size_t seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('!' + (i * 7 + seed * 13 + i / 251) % 90);
    return bytes;
}

// Whatever the disk does, every byte appended reads back: no scratch file at all, a disk
// that refuses the first block, or one that fills midway. The log must go on appending
// after the refusal, keeping the rest in memory.
TEST(ByteLog, NothingIsLostWhenTheDiskRefuses) {
    constexpr std::size_t kBlock = 4096;
    struct Case {
        const char* name;
        bool scratch_file;  // false: none can be had
        int refuse_from;    // the first write refused, counted from 0; -1: none
    };
    const Case cases[] = {
        {"no scratch file can be had", false, -1},
        {"the first block is refused", true, 0},
        {"the disk fills midway", true, 5},
        {"the disk takes everything", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto counters = std::make_shared<DiskCounters>();
        ByteLog log(ByteLog::Limits{kBlock, 2, 2}, [&]() -> std::unique_ptr<ScratchFile> {
            if (!c.scratch_file) return nullptr;
            return std::make_unique<MemoryScratch>(counters, c.refuse_from,
                                                   std::chrono::milliseconds(0));
        });
        std::string all;
        const auto append_blocks = [&](std::size_t blocks) {
            for (std::size_t b = 0; b < blocks; ++b) {
                const std::string piece = pattern(kBlock, all.size() / kBlock);
                EXPECT_EQ(log.append(piece), all.size());
                all += piece;
            }
        };
        // Enough to go to the disk; then, once the writer has met the refusal (or written
        // what it was given), more, so that the log lets go of what it believes is on disk.
        append_blocks(12);
        if (c.refuse_from >= 0) {
            ASSERT_TRUE(test::eventually([&] { return counters->refused > 0; }));
        } else if (c.scratch_file) {
            ASSERT_TRUE(test::eventually([&] { return log.blocks_on_disk() >= 8; }));
        }
        append_blocks(12);
        append_blocks(1);
        ASSERT_EQ(log.size(), all.size());
        for (std::size_t from = 0; from < all.size(); from += 1000) {
            const std::size_t n = std::min<std::size_t>(3000, all.size() - from);
            ASSERT_EQ(log.read(from, n), std::string_view(all).substr(from, n)) << from;
        }
        const ByteLog::Snapshot snapshot = log.snapshot();
        std::string copy(all.size(), '\0');
        ASSERT_TRUE(snapshot.read(0, copy.data(), copy.size()));
        EXPECT_EQ(copy, all);
        if (c.refuse_from >= 0) {
            EXPECT_EQ(counters->refused.load(), 1) << "written after a refusal";
        }
    }
}

// A log thrown away (cleared, or gone) does not first put on a slow disk the blocks still
// queued for it: only the write under way is finished. A snapshot taken before still reads
// every byte, the queued blocks from memory.
TEST(ByteLog, ClearingDoesNotWriteWhatIsThrownAway) {
    constexpr std::size_t kBlock = 4096;
    constexpr int kQueued = 20;
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "cleared");
        auto counters = std::make_shared<DiskCounters>();
        auto log = std::make_unique<ByteLog>(ByteLog::Limits{kBlock, 1, 1}, [&] {
            // A disk this slow would take kQueued * 100 ms to write them all.
            return std::make_unique<MemoryScratch>(counters, -1, std::chrono::milliseconds(100));
        });
        std::string all;
        for (int b = 0; b < kQueued + 1; ++b) {
            const std::string piece = pattern(kBlock, b);
            log->append(piece);
            all += piece;
        }
        const ByteLog::Snapshot snapshot = log->snapshot();
        ASSERT_TRUE(test::eventually([&] { return counters->writes > 0; }));
        if (destroy) {
            log.reset();
        } else {
            log->clear();
            EXPECT_TRUE(log->empty());
        }
        // Only a test thread held back for seconds would let more than a few begin.
        EXPECT_LT(counters->writes.load(), kQueued / 2);
        std::string copy(all.size(), '\0');
        ASSERT_TRUE(snapshot.read(0, copy.data(), copy.size()));
        EXPECT_EQ(copy, all);
    }
}

}  // namespace
}  // namespace qvr
