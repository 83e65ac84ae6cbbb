#include "storage/byte_log.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/scratch_file.h"

namespace qvr {

ByteLog::ByteLog(Limits limits, ScratchMaker make_scratch)
    : limits_(limits), make_scratch_(std::move(make_scratch)) {
    limits_.block_bytes = std::max<std::size_t>(limits_.block_bytes, 1);
    limits_.cached_blocks = std::max<std::size_t>(limits_.cached_blocks, 1);
}

// What the log and its writer's thread share.
struct ByteLog::Writer {
    std::mutex lock;
    std::condition_variable_any wake;
    std::deque<std::pair<std::size_t, std::shared_ptr<char[]>>> queue;  // block, its bytes
    std::size_t written = 0;  // blocks written, in order from the first
    bool failed = false;
};

// The writer's thread (a jthread) is asked to stop and joined when the log goes or is
// replaced; it holds the file and the blocks it still writes itself. Asked to stop, it
// finishes the write under way and leaves the rest: nobody will read them from this file.
ByteLog::~ByteLog() = default;
ByteLog::ByteLog(ByteLog&&) noexcept = default;
ByteLog& ByteLog::operator=(ByteLog&&) noexcept = default;

std::size_t ByteLog::blocks_on_disk() const {
    if (!writer_) return 0;
    const std::lock_guard<std::mutex> hold(writer_->lock);
    return writer_->written;
}

std::uint64_t ByteLog::append(std::string_view bytes) {
    const std::uint64_t start = size_;
    const std::size_t block = limits_.block_bytes;
    while (!bytes.empty()) {
        const std::size_t b = static_cast<std::size_t>(size_ / block);
        const std::size_t at = static_cast<std::size_t>(size_ % block);
        const std::size_t n = std::min(bytes.size(), block - at);
        if (b == blocks_.size()) {
            // The first block grows from 4 KiB, so a small log stays small; the others are
            // left uninitialised: their pages are touched only as they fill.
            first_capacity_ = b == 0 ? std::min(block, std::max<std::size_t>(n, 4096)) : 0;
            blocks_.push_back(
                std::make_shared_for_overwrite<char[]>(b == 0 ? first_capacity_ : block));
        } else if (b == 0 && at + n > first_capacity_) {
            const std::size_t grown = std::min(block, std::max(2 * first_capacity_, at + n));
            auto bigger = std::make_shared_for_overwrite<char[]>(grown);
            std::memcpy(bigger.get(), blocks_[0].get(), at);
            blocks_[0] = std::move(bigger);  // a snapshot keeps the old one for what it read
            first_capacity_ = grown;
        }
        std::memcpy(blocks_[b].get() + at, bytes.data(), n);
        bytes.remove_prefix(n);
        size_ += n;
        if (at + n == block) spill();
    }
    return start;
}

void ByteLog::spill() {
    if (writer_) {
        // Let go of what the writer has put on disk.
        std::size_t written = 0;
        {
            const std::lock_guard<std::mutex> hold(writer_->lock);
            written = writer_->written;
            disk_refused_ = disk_refused_ || writer_->failed;
        }
        for (; first_in_memory_ < written; ++first_in_memory_) blocks_[first_in_memory_].reset();
    }
    const std::size_t full = static_cast<std::size_t>(size_ / limits_.block_bytes);
    if (disk_refused_ || full - queued_ <= limits_.resident_blocks) return;
    if (!file_) {
        file_ = make_scratch_ ? make_scratch_() : ScratchFile::create();
        if (!file_) {
            disk_refused_ = true;  // no disk to go to: memory it is
            return;
        }
        writer_ = std::make_shared<Writer>();
        writer_thread_ = std::jthread([writer = writer_, file = file_,
                                       block = limits_.block_bytes](std::stop_token stop) {
            for (;;) {
                std::pair<std::size_t, std::shared_ptr<char[]>> next;
                {
                    std::unique_lock<std::mutex> hold(writer->lock);
                    // Asked to stop, the log is going: what is still queued is not needed.
                    if (!writer->wake.wait(hold, stop, [&] { return !writer->queue.empty(); }) ||
                        stop.stop_requested())
                        return;
                    next = std::move(writer->queue.front());
                    writer->queue.pop_front();
                }
                const bool ok =
                    file->write(std::uint64_t(next.first) * block, next.second.get(), block);
                const std::lock_guard<std::mutex> hold(writer->lock);
                if (!ok) {
                    writer->failed = true;  // the disk is full: the rest stays in memory
                    writer->queue.clear();
                    return;
                }
                ++writer->written;
            }
        });
    }
    {
        const std::lock_guard<std::mutex> hold(writer_->lock);
        for (; full - queued_ > limits_.resident_blocks; ++queued_)
            writer_->queue.emplace_back(queued_, blocks_[queued_]);
    }
    writer_->wake.notify_one();
}

const char* ByteLog::block_bytes(std::size_t b) const {
    if (blocks_[b]) return blocks_[b].get();
    auto hit =
        std::find_if(cache_.begin(), cache_.end(), [b](const Cached& c) { return c.block == b; });
    if (hit != cache_.end()) {
        std::rotate(hit, hit + 1, cache_.end());  // now the most recent
        return cache_.back().bytes.get();
    }
    std::shared_ptr<char[]> bytes;
    if (cache_.size() >= limits_.cached_blocks) {
        bytes = std::move(cache_.front().bytes);  // the least recent one's memory, reused
        cache_.erase(cache_.begin());
    } else {
        bytes = std::make_shared_for_overwrite<char[]>(limits_.block_bytes);
    }
    if (!file_->read(std::uint64_t(b) * limits_.block_bytes, bytes.get(), limits_.block_bytes))
        return nullptr;
    cache_.push_back({b, std::move(bytes)});
    return cache_.back().bytes.get();
}

std::string_view ByteLog::read(std::uint64_t offset, std::size_t size) const {
    if (size == 0) return {};
    const std::size_t block = limits_.block_bytes;
    std::size_t b = static_cast<std::size_t>(offset / block);
    std::size_t at = static_cast<std::size_t>(offset % block);
    if (at + size <= block) {
        const char* bytes = block_bytes(b);
        return bytes ? std::string_view(bytes + at, size) : std::string_view();
    }
    joined_.clear();
    joined_.reserve(size);
    while (joined_.size() < size) {
        const char* bytes = block_bytes(b);
        if (!bytes) return {};
        const std::size_t n = std::min(size - joined_.size(), block - at);
        joined_.append(bytes + at, n);
        ++b;
        at = 0;
    }
    return joined_;
}

void ByteLog::clear() {
    *this = ByteLog(limits_, std::move(make_scratch_));
}

ByteLog::Snapshot ByteLog::snapshot() const {
    Snapshot copy;
    copy.block_bytes_ = limits_.block_bytes;
    copy.size_ = size_;
    copy.blocks_.assign(blocks_.begin(), blocks_.end());
    copy.file_ = file_;
    return copy;
}

bool ByteLog::Snapshot::read(std::uint64_t offset, char* out, std::size_t size) const {
    while (size > 0) {
        const std::size_t b = static_cast<std::size_t>(offset / block_bytes_);
        const std::size_t at = static_cast<std::size_t>(offset % block_bytes_);
        const std::size_t n = std::min(size, block_bytes_ - at);
        if (blocks_[b]) {
            std::memcpy(out, blocks_[b].get() + at, n);
        } else if (!file_ || !file_->read(offset, out, n)) {
            return false;
        }
        out += n;
        offset += n;
        size -= n;
    }
    return true;
}

}  // namespace qvr
