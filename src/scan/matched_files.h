#pragma once
// The distinct files a run's threats were found in, and what is known of each: size,
// modification time and digests (platform/file_evidence.h), or why they could not be read.
// Bounded: the first READ_LIMIT distinct files are kept and read; all are counted by a
// 64-bit hash of the name (8 bytes each, two names that share one, as good as never, count
// once), so a flood of a million matched files costs a few megabytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_evidence.h"

namespace qvr {

class MatchedFiles {
  public:
    static constexpr std::size_t READ_LIMIT = 10'000;

    struct Entry {
        std::string path;                      // exact, as the scanner named it
        std::optional<FileEvidence> evidence;  // none until read_pending has come to it
    };

    explicit MatchedFiles(std::size_t read_limit = READ_LIMIT) : read_limit_(read_limit) {}

    // A threat was found in `path`: counted once however many rules match it.
    void add(std::string_view path);
    // The same with what was read of it already (a record built by hand): kept as given.
    void add(std::string_view path, FileEvidence evidence);

    // Reads the kept files not read yet, one by one, each with one read of its bytes. A stop
    // requested ends the file being read at once, and the files after it get the error
    // "stopped" without being opened.
    void read_pending(std::stop_token stop = {});

    // The distinct files, kept or only counted.
    std::uint64_t count() const;
    // How many of them are counted only: beyond the first READ_LIMIT.
    std::uint64_t not_listed() const {
        const std::uint64_t all = count();
        return all > kept_.size() ? all - kept_.size() : 0;
    }
    // The kept files in the order their first threat was found.
    const std::vector<Entry>& kept() const { return kept_; }
    // The kept file named `path`, or null.
    const Entry* find(std::string_view path) const;
    // How many times add() was called (once per threat, in the threats' order), and how many
    // of those calls came before the last one that named a kept file: the threats after it
    // are all in files only counted.
    std::size_t threats_added() const { return threats_added_; }
    std::size_t threats_to_last_kept() const { return threats_to_last_kept_; }

  private:
    std::size_t read_limit_;
    std::vector<Entry> kept_;
    // Looked up by a view, without a copy of the name: the report looks up every threat's.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>>
        index_;  // path -> its place in kept_
    std::size_t next_to_read_ = 0;
    std::size_t threats_added_ = 0;
    std::size_t threats_to_last_kept_ = 0;
    // Hashes of the names; sorted and made unique whenever they have doubled since the last
    // time, so repeats cost little for long.
    mutable std::vector<std::uint64_t> counted_;
    mutable std::size_t unique_prefix_ = 0;  // counted_[0, unique_prefix_) is sorted, unique
    std::uint64_t last_counted_ = 0;
    bool any_counted_ = false;
    bool last_was_kept_ = false;  // the name last counted is a kept one
    void compact() const;
};

}  // namespace qvr
