#pragma once
// The texts that tell the user what a job did not do: warnings after a target, the stop
// notice, the INCOMPLETE line, and the report's "Scan Incomplete:" section.

#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
#include "scan/target_outcome.h"

namespace qvr {

inline constexpr std::string_view INCOMPLETE_MESSAGE =
    "[!] This scan is INCOMPLETE: see the warnings above and the end of the report.";

inline constexpr std::string_view LEFTOVER_WRITER_MESSAGE =
    "[!] A process left by the scanner kept writing after the scanner ended; what it wrote "
    "then was not read.";

// Why a target whose name holds a line break is not scanned (its start error).
inline constexpr std::string_view LINE_BREAK_TARGET =
    "its name holds a line break, which would break each of the scanner's lines about it (a "
    "part of one could read as a match); it was not scanned";

// After a target whose scanner left a process writing into its output: "[!] A process left
// by the scanner wrote N line(s) after the scanner ended: not taken as its matches.", with
// "; what it wrote after that was not read" before the stop when the reading ended while it
// still wrote; LEFTOVER_WRITER_MESSAGE when it wrote no line.
std::string leftover_message(const target_outcome& outcome);

// "[!] The scanner's output ended in the middle of a line, not taken as a match: <line>"
std::string unfinished_line_message(std::string_view line);

// The kept lines joined by "\n", then "    ... and K more lines" when some were left out.
std::string joined_lines(const capped_lines& lines);

// "exit code 1", "signal 11"; a Windows status code in hex, as it is looked up:
// "exit code 0xC0000005".
std::string describe_exit(const ExitStatus& status);

// "[!] The scanner failed on this target (exit code N):" and the target's diagnostic lines,
// at most MAX_DIAGNOSTIC_LINES, then "    ... and K more lines" when some were left out.
std::string failure_message(const target_outcome& outcome);

// "[!] The rules could not be compiled (exit code N); no target was scanned:" and the
// compiler's report, its errors first, capped as above.
std::string compile_failure_message(const target_outcome& rules);

// "[!] N scanner error(s) on this target, the first:" and that first line.
std::string errors_message(const target_outcome& outcome);

// The scanner's rule warnings, capped like the diagnostics.
std::string rule_warnings_message(const capped_lines& warnings);

// "[i] N match(es) in the rule files in use or in this program's own files: not counted as
// threats (listed at the end of the report)."
std::string own_matches_message(const target_outcome& outcome);

// "Not Counted As Threats:" and, per target that had them, its matches of the rule files
// in use or of this program's own files; empty when there were none.
std::string compose_own_matches_section(const scan_outcome& outcome);

// "Rule Warnings:" and the scanner's warnings about the rules, whole; empty when none.
std::string compose_rule_warnings_section(const scan_outcome& outcome);

// The rule warnings of the run: the compile's, else those of the first target that had any.
const capped_lines* run_rule_warnings(const scan_outcome& outcome);

// "[!] Stopped by the user: K of N targets begun; the last one only in part.", the last
// clause only when the last target begun was cut short.
std::string stop_message(const scan_outcome& outcome);

// "Scan Incomplete:" and one "- " line for the stop and for each failed or erroring target,
// without a final line break; empty when the scan was complete.
std::string compose_incomplete_section(const scan_outcome& outcome);

// "Rule Folders Not Listed:" and a "- " line per folder under the rules folder that could
// not be read, which the JSON report's list of rule files therefore lacks; empty when none.
std::string compose_unlisted_rules_section(const std::vector<std::string>& folders);

// "Rules Skipped (they don't compile):" and one "- RULE: REASON" line each; empty for none.
std::string compose_skipped_rules_section(const std::vector<SkippedRule>& rules);
// The console's warning naming the rules skipped (the first 20).
std::string skipped_rules_message(const std::vector<SkippedRule>& rules);
// The console's warning after a target whose time budget ran out.
std::string time_budget_message(const target_outcome& t);

}  // namespace qvr
