#pragma once
// Bytes appended one after another and read back by offset, costing memory only for the
// newest of them: once more than a few blocks are full, the oldest go to a scratch file of
// the process's own (platform/scratch_file.h) and are read back from it when asked for. A
// flood of ten million matches then costs disk, not memory. The disk is written by a thread
// of the log's own, so a slow disk (or a virus scanner looking at each write) never holds
// the thread that appends: the window's, for the console. A block leaves memory only once it
// is on disk; when no scratch file can be had, or the disk refuses a block, the bytes stay
// in memory: nothing is ever lost.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qvr {

class ScratchFile;

class ByteLog {
  public:
    struct Limits {
        std::size_t block_bytes = 1024 * 1024;
        std::size_t resident_blocks = 16;  // full blocks kept in memory before they go to disk
        std::size_t cached_blocks = 8;     // blocks read back from disk and kept for the next read
    };

    // Makes the scratch file the oldest blocks go to, or gives nothing when none can be
    // had; called once, when the first block leaves memory. Empty: the system's scratch file.
    using ScratchMaker = std::function<std::unique_ptr<ScratchFile>()>;

    ByteLog() : ByteLog(Limits{}) {}
    explicit ByteLog(Limits limits, ScratchMaker make_scratch = {});
    ~ByteLog();
    ByteLog(ByteLog&&) noexcept;
    ByteLog& operator=(ByteLog&&) noexcept;
    ByteLog(const ByteLog&) = delete;
    ByteLog& operator=(const ByteLog&) = delete;

    // Appends `bytes`; returns the offset where they begin.
    std::uint64_t append(std::string_view bytes);
    std::uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The bytes [offset, offset + size), all appended before. The view is valid until the
    // next read or append on this log. Empty when the scratch file failed to give them back.
    std::string_view read(std::uint64_t offset, std::size_t size) const;
    // Drops everything and hands the memory back (snapshots keep what they need). Blocks
    // still waiting for the disk are not written: only a write under way is waited for.
    void clear();

    // How many full blocks the writer has put on disk so far.
    std::size_t blocks_on_disk() const;

    // The log as it stands, for reading on another thread while this log grows on or is
    // cleared: it keeps the blocks and the scratch file it needs alive.
    class Snapshot {
      public:
        Snapshot() = default;
        std::uint64_t size() const { return size_; }
        // Copies [offset, offset + size) to `out`; false when the scratch file failed.
        bool read(std::uint64_t offset, char* out, std::size_t size) const;

      private:
        friend class ByteLog;
        std::size_t block_bytes_ = 1;
        std::uint64_t size_ = 0;
        std::vector<std::shared_ptr<const char[]>> blocks_;  // null: on disk
        std::shared_ptr<const ScratchFile> file_;
    };
    Snapshot snapshot() const;

  private:
    struct Cached {
        std::size_t block;
        std::shared_ptr<char[]> bytes;
    };

    // The bytes of block `b`, from memory or read back from disk; null when the read failed.
    const char* block_bytes(std::size_t b) const;
    // Hands the oldest full blocks to the writer while more than the limit are in memory,
    // and lets go of those it has written.
    void spill();

    Limits limits_;
    ScratchMaker make_scratch_;
    std::uint64_t size_ = 0;
    std::vector<std::shared_ptr<char[]>> blocks_;  // null once on disk
    std::size_t first_in_memory_ = 0;              // blocks before it are on disk
    std::size_t first_capacity_ = 0;               // block 0's, while it grows
    std::size_t queued_ = 0;                       // blocks before it were handed to the writer
    std::shared_ptr<ScratchFile> file_;
    bool disk_refused_ = false;  // no scratch file, or a write failed: keep the rest in memory
    struct Writer;
    std::shared_ptr<Writer> writer_;     // shared with the writer's thread
    mutable std::vector<Cached> cache_;  // most recently used last
    mutable std::string joined_;         // a read across blocks
    std::jthread writer_thread_;         // last: stopped and joined before the rest goes
};

}  // namespace qvr
