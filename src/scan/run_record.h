#pragma once
// A plain record of one scan job, as the JSON report tells it: which run, with what, where,
// how it ended, and what it found.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scan/match_list.h"
#include "scan/matched_files.h"
#include "scan/scan_channel.h"
#include "scan/scan_types.h"
#include "scan/target_outcome.h"

namespace qvr {

enum class RunStatus { completed, stopped, incomplete };
enum class TargetStatus { scanned, failed, missing, stopped, not_started, timed_out };

struct TargetRecord {
    std::string path;
    TargetStatus status = TargetStatus::not_started;
    std::optional<std::int64_t> exit_code;       // none when not run, killed or ended by a signal
    std::optional<std::uint64_t> files_scanned;  // none when only a lower bound is known
    std::uint64_t lines = 0;                     // the counted (non-blank) output lines
    std::size_t matches = 0;
    std::uint64_t errors = 0;  // the scanner's error lines
    std::optional<std::string> first_error;
    // Its matches in the run's list of matches: [first_match, end_match).
    std::size_t first_match = 0;
    std::size_t end_match = 0;
    // The scanner's last line when no line break ended it (never a match), when there was
    // one; the lines a process left by the scanner wrote after its end, when it wrote.
    std::optional<std::string> unfinished_line = std::nullopt;
    std::optional<std::uint64_t> leftover_lines = std::nullopt;
    // The files the options left out, each count only when its option was set.
    std::optional<std::uint64_t> files_excluded = {};
    std::optional<std::uint64_t> files_skipped = {};
};

// A match in one of our own files, with the target it came from.
struct NotCountedRecord {
    NotCountedMatch match;
    std::string target;
};

struct RuleFile {
    std::string path;
    std::optional<std::string> sha256;  // none when the file couldn't be read
};

struct RuleWarning {
    std::string code;  // "slow_pattern"
    std::string text;  // the whole report, its lines joined by "\n"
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
    ScanChannel channel = ScanChannel::text;  // which of the scanner's outputs was read
    std::string rules_path;                   // as configured
    std::vector<RuleFile> rule_files;
    // Folders under the rules folder that could not be listed: `rule_files` lacks theirs.
    std::vector<std::string> rules_unlisted_folders;
    // The compiler's error report when the rules did not compile, its lines as printed.
    std::optional<std::string> rules_compile_error;
    std::vector<RuleWarning> rule_warnings;  // the scanner's warnings about the rules
    ScanOptions options;                     // the options the run was given
    std::vector<SkippedRule> skipped_rules;  // the rules left out because they don't compile
    // The files the options left out over all targets, each only when its option was set.
    std::optional<std::uint64_t> files_excluded;
    std::optional<std::uint64_t> files_skipped;
    RunStatus status = RunStatus::completed;
    std::optional<std::uint64_t> files_scanned;  // none when a target's count is unknown
    std::vector<TargetRecord> targets;           // every configured target, in order
    // Matches in our own files: the ones kept, and how many there were in all.
    std::vector<NotCountedRecord> not_counted;
    std::uint64_t not_counted_total = 0;
    // In the order found, so target by target: each target's [first_match, end_match).
    // Those read from the machine channel carry their evidence.
    MatchList matches;
    // False when matched strings were not asked for: none is shown, nor a count of them.
    bool strings_shown = true;
    // The distinct files the threats were found in, with what was read of them.
    MatchedFiles files;
};

// "stopped" when Stop or closing cut the job short, else "incomplete" when a target failed or
// the scanner reported errors, else "completed".
RunStatus run_status(const scan_outcome& outcome);

// One record per configured target, in order, from the targets the job began; the rest are
// "not started".
std::vector<TargetRecord> target_records(const std::vector<std::string>& targets,
                                         const scan_outcome& outcome);

// Fills the record's not_counted and not_counted_total from the targets begun.
void record_not_counted(RunRecord& record, const scan_outcome& outcome);

}  // namespace qvr
