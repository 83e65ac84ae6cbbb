#include "storage/byte_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace qvr
