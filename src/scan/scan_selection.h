#pragma once
// Which files of a target a scan takes in when options are set: the exclusions leave files
// out, the size limit skips the large ones, and with exclusions the files left are handed
// to the scanner as a list (yr --scan-list) written during the walk the job makes anyway.
// A name the list can't carry (a line break in it, a CR at its end, not UTF-8) is kept
// apart, to be scanned on its own.

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_count.h"
#include "platform/paths.h"
#include "scan/exclusion_glob.h"
#include "scan/scan_options.h"

namespace qvr {

// Whether yr reads `path` back from a list line as the same name.
bool can_be_listed(std::string_view path);

class ScanSelection {
  public:
    // `options` as Start checked them; a pattern that does not compile is refused here too
    // (std::invalid_argument), never dropped.
    ScanSelection(const ScanOptions& options, PathStyle style);

    // Whether the files are handed over as a list (there are exclusions).
    bool lists() const { return !exclusions_.empty(); }
    // Whether the walk must judge each file at all.
    bool judges() const { return lists() || skip_larger_.has_value(); }

    // Starts a list for one target at `list_path` (truncated); throws std::system_error
    // when it can't be written.
    void begin_list(const std::string& list_path);
    // The list written whole and closed; throws std::system_error on a failed write.
    void end_list();

    // The walk's judge: excluded, too large, or counted (and then listed, or kept apart);
    // the list being written is no file of the target's.
    FileVerdict judge(const std::string& path, const std::string& relative);

    // The files counted that the list can't carry, in the order met.
    const std::vector<std::string>& alone() const { return alone_; }
    std::uint64_t listed() const { return listed_; }

  private:
    std::string_view file_name_of_list() const;

    ExclusionSet exclusions_;
    std::optional<std::uint64_t> skip_larger_;
    PathStyle style_;
    std::ofstream list_;
    std::string list_path_;
    std::optional<FileIdentity> list_identity_;  // the list itself, never listed
    std::vector<std::string> alone_;
    std::uint64_t listed_ = 0;
};

}  // namespace qvr
