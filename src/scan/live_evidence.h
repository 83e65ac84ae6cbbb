#pragma once
// What a running job has learnt of each of its hits so far, for a front-end to read while
// the job goes on: the rule's evidence from the scanner's machine channel, and the facts of
// the hit's file once it has been read after its target. Written by the job's thread, read
// from any other; a hit costs about twelve bytes of memory, its evidence sits in a byte log.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_evidence.h"
#include "scan/hit_evidence.h"
#include "scan/matched_files.h"
#include "storage/byte_log.h"

namespace qvr {

class LiveEvidence {
  public:
    LiveEvidence() = default;
    explicit LiveEvidence(ByteLog::Limits limits) : bytes_(limits) {}

    // The job's next hit (they come in order, the first being hit 0) was found in `file`;
    // `rule` is its evidence, or null for a hit of the text channel.
    void add_hit(std::string_view file, const RuleHit* rule);
    // The files of `files` read since the last call: their facts go to their hits.
    void take_files(const MatchedFiles& files);

    struct Found {
        std::optional<RuleHit> rule;
        std::optional<FileEvidence> file;
    };
    // What is known of hit `index`; none for a hit not added yet.
    std::optional<Found> at(std::size_t index) const;
    // Goes up with every change: a reader that saw the same number has nothing new to show.
    std::uint64_t version() const;

  private:
    static constexpr std::uint32_t kNoFile = UINT32_MAX;
    struct Hit {
        std::uint64_t offset;  // where its encoded evidence begins; size 0: none
        std::uint32_t size;
        std::uint32_t file;  // its slot in files_, or kNoFile
    };

    mutable std::mutex mutex_;
    ByteLog bytes_;
    std::vector<Hit> hits_;
    std::unordered_map<std::string, std::uint32_t> slots_;  // path -> slot, bounded
    std::vector<std::optional<FileEvidence>> files_;
    std::size_t files_taken_ = 0;  // entries of MatchedFiles::kept() looked at
    std::uint64_t version_ = 0;
};

}  // namespace qvr
