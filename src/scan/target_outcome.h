#pragma once
// What became of each target of a job beyond its matches: how the scanner ended, what it
// complained about, and whether the job was stopped. These facts decide the warnings after
// a target, the stop notice and the report's "Scan Incomplete:" section, and every report
// written from a job reads them here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
#include "scan/line_classifier.h"
#include "scan/option_outcomes.h"
#include "scan/own_files.h"
#include "scan/report.h"

namespace qvr {

// At most this many of a target's diagnostic lines are kept and shown; the rest are only
// counted.
inline constexpr std::size_t MAX_DIAGNOSTIC_LINES = 40;
// Rule warnings are kept far more generously: one may point at a rule left out.
inline constexpr std::size_t MAX_RULE_WARNING_LINES = 5000;
// The matches in our own files kept whole for the JSON report, per target; the rest are
// counted.
inline constexpr std::size_t MAX_NOT_COUNTED_KEPT = 10000;

// A match in one of our own files: no threat, but recorded.
struct NotCountedMatch {
    std::string rule;
    std::string file;  // exactly as the scanner printed it
    OwnFileKind kind = OwnFileKind::rule_file;

    bool operator==(const NotCountedMatch&) const = default;
};

// The first `cap` lines given, and how many were given in all.
struct capped_lines {
    capped_lines() = default;
    explicit capped_lines(std::size_t kept) : cap(kept) {}

    std::vector<std::string> lines;
    std::uint64_t total = 0;
    std::size_t cap = MAX_DIAGNOSTIC_LINES;

    void add(std::string_view line);
    std::uint64_t left_out() const { return total - lines.size(); }
    bool operator==(const capped_lines&) const = default;
};

struct target_outcome {
    std::string target;             // as configured
    std::uint64_t lines_count = 0;  // the scanner's counted (non-blank) output lines
    // The files the scanner scanned there: its walk's regular files less those it reported
    // it could not scan; for a target cut short or failed, only a lower bound.
    FilesScanned files;
    std::size_t match_count = 0;
    // Where its matches begin in the run's list of matches: they are the match_count from
    // there on.
    std::size_t first_match = 0;
    ExitStatus exit;         // how the scanner ended
    bool failed = false;     // ended other than with success, and not by the job's kill
    bool cut_short = false;  // ended by the job's kill: Stop, or the window closed
    // The target was not there when its scan began: nothing was scanned, so it failed.
    bool missing = false;
    // After the scanner's end a process it left behind wrote into its output: its lines
    // (`leftover_lines`) are not the scanner's, and when it was still writing as the reading
    // ended (`leftover_cut_off`) the rest was left unread. Not for a target Stop killed.
    bool leftover_kept_writing = false;
    std::uint64_t leftover_lines = 0;
    bool leftover_cut_off = false;
    // The files the scan options left out: excluded by a pattern, or larger than the limit.
    std::uint64_t files_excluded = 0;
    std::uint64_t files_skipped = 0;
    // The scanner's time budget ran out on this target and it ended its walk there; the
    // file it was on, when it said (else empty).
    bool time_budget_ran_out = false;
    std::string time_budget_file;
    // Why the scanner could not be started on this target, when it could not.
    std::string start_error;
    // The output's last line when it ended without a line break: never taken as a match.
    std::string unfinished_line;

    // The scanner's error lines (rule warning blocks aside) and the first of them as
    // printed. A rule set that does not compile gives its error headers here, too.
    std::uint64_t error_count = 0;
    std::string first_error;
    // The scanner's error lines and whole error reports (`error[...]` blocks), as printed.
    capped_lines error_lines;
    // Every other line that was neither a match nor an excluded match, as printed.
    capped_lines diagnostics;
    // Matches in the rule files in use or in this program's own files: no threats, but
    // listed ("Rule: <rule> | File: <file>").
    capped_lines own_matches;
    // The same matches as they are, the first MAX_NOT_COUNTED_KEPT of them; own_matches.total
    // counts them all.
    std::vector<NotCountedMatch> not_counted;
    // The lines of the scanner's `warning[...]` blocks: a rule it warns about may have
    // been left out of the scan.
    capped_lines rule_warnings = capped_lines(MAX_RULE_WARNING_LINES);

    // Sets cut_short and failed from `exit`, once the child has been reaped.
    void settle() {
        cut_short = exit.killed;
        failed = (!exit.success() || missing) && !exit.killed;
    }

    // What best says why the target failed: its first error line, else its first
    // diagnostic line, else nothing.
    std::string_view failure_line() const;
};

// Counts and keeps a match in one of our own files (the text report lists it as shown).
void record_not_counted(target_outcome& outcome, threat_info threat, OwnFileKind kind);

struct scan_outcome {
    std::size_t target_count = 0;  // configured, begun or not
    // The rules compiled ahead of the targets, when they were (`target` is the rules path):
    // when that failed or was cut short, no target ran.
    std::optional<target_outcome> compile;
    std::vector<target_outcome> targets;  // the targets begun, in order
    bool stopped = false;  // Stop or closing cut a target short or left targets unbegun
    // The rules the compile left out because they don't compile (--ignore-invalid-rules).
    std::vector<SkippedRule> skipped_rules;

    // Something was not scanned: a target failed or had scanner errors, or the job was
    // stopped. Rule warnings alone don't count: the scanner did run over every file.
    bool incomplete() const;
    // The rules did not compile, or Stop ended their compile: no target could run.
    bool rules_unusable() const { return compile && (compile->failed || compile->cut_short); }
};

// Sorts a target's counted lines into its outcome as they arrive. A block is a line that
// starts with "warning[" or "error[" followed by its continuation lines (indented, or a
// numbered source line "12 | ..."), the form the scanner reports compiler diagnostics in.
class DiagnosticSorter {
  public:
    explicit DiagnosticSorter(target_outcome& outcome) : outcome_(outcome) {}

    // One non-blank line and its class. Returns false when the line belongs to a
    // diagnostic block: such a line is never a match, whatever its shape.
    bool add(std::string_view line, LineKind kind);

  private:
    enum class Block { none, warning, error };
    target_outcome& outcome_;
    Block block_ = Block::none;
};

}  // namespace qvr
