#pragma once
// A plain record of one scan job, as the JSON report tells it: which run, with what, where,
// how it ended, and what it found.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scan/scan_types.h"

namespace qvr {

enum class RunStatus { completed, stopped, incomplete };
enum class TargetStatus { scanned, failed, stopped, not_started };

struct TargetRecord {
    std::string path;
    TargetStatus status = TargetStatus::not_started;
    std::optional<int> exit_code;  // none when not run or killed
    std::uint64_t lines = 0;       // the counted (non-blank) output lines
    std::size_t matches = 0;
    std::uint64_t errors = 0;  // the scanner's error lines
    std::optional<std::string> first_error;
};

struct RuleFile {
    std::string path;
    std::optional<std::string> sha256;  // none when the file couldn't be read
};

struct RunRecord {
    std::string report_text;  // the text report's file name
    std::string started;      // local ISO 8601 with UTC offset
    std::string finished;
    std::chrono::nanoseconds duration{};  // monotonic
    std::optional<std::string> host;
    std::optional<std::string> user;
    std::string scanner_path;  // as run
    std::optional<std::string> scanner_version;
    std::string rules_path;  // as configured
    std::vector<RuleFile> rule_files;
    RunStatus status = RunStatus::completed;
    std::vector<TargetRecord> targets;       // every configured target, in order
    std::vector<threat_info> matches;        // in the order found
    std::vector<std::size_t> match_targets;  // index into `targets` for each match
};

// "stopped" when the user stopped the job, else "incomplete" when a target failed or the
// scanner reported errors, else "completed".
RunStatus run_status(bool stopped_by_user, const std::vector<TargetRecord>& targets);

}  // namespace qvr
