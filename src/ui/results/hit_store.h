#pragma once
// The hits of a run for the Results view, held as the job holds its matches: each hit one
// record in a byte log (storage/byte_log.h: the newest blocks in memory, the rest on a
// scratch file), found again by an 8-byte offset. A million hits then cost about 8 MB of
// memory plus the log's resident blocks, never a million rows of strings.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/byte_log.h"

namespace qvr {

// One hit as read: views valid until the next read from the same store or snapshot.
struct HitView {
    std::uint64_t number = 0;  // the console's [k]
    std::string_view rule;
    std::string_view file;  // the exact name, as the scanner gave it
    std::string_view target;
};

// Where a name's last part begins: after its last '/' or '\'.
std::size_t file_name_start(std::string_view path);

class HitStore {
  public:
    HitStore() = default;
    explicit HitStore(ByteLog::Limits limits) : bytes_(limits) {}

    void add(std::uint64_t number, std::string_view rule, std::string_view file,
             std::string_view target);
    std::size_t size() const { return offsets_.size(); }
    bool empty() const { return offsets_.empty(); }
    // Hit `i` (in arrival order). An empty view when the scratch file failed.
    HitView at(std::size_t i) const;
    void clear();

    // The store as it stands, for reading on another thread while it grows on or is cleared.
    class Snapshot {
      public:
        Snapshot() = default;
        std::size_t size() const { return offsets_ ? offsets_->size() : 0; }
        // Hit `i`; its views point into `scratch`. False when the scratch file failed.
        bool read(std::size_t i, HitView& out, std::string& scratch) const;

      private:
        friend class HitStore;
        ByteLog::Snapshot bytes_;
        std::shared_ptr<const std::vector<std::uint64_t>> offsets_;
        std::shared_ptr<const std::vector<std::string>> targets_;
    };
    Snapshot snapshot() const;

  private:
    ByteLog bytes_;
    std::vector<std::uint64_t> offsets_;  // where each hit's record begins
    std::vector<std::string> targets_;    // few: each hit names one by its index
};

}  // namespace qvr
