#pragma once
// What the scan options make of a run's output and reports: a target whose time budget ran
// out, the rules the compiler left out, and the lines that name the options and the files
// counted apart.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/report.h"
#include "scan/scan_options.h"

namespace qvr {

// yr's line when a target's time budget ran out: "error: timeout" (before a file began) or
// "error: scanning "PATH": timeout" (while on PATH). The file it was on, "" when not known;
// nothing for any other line.
std::optional<std::string> time_budget_line(std::string_view line);

struct SkippedRule {
    std::string rule;
    std::string reason;  // "error: unknown identifier `x`"
    bool operator==(const SkippedRule&) const = default;
};

// The rules `yr compile --ignore-invalid-rules` names as left out, read line by line:
// "note: the following rules were ignored:" and then "  - RULE: REASON" lines.
class SkippedRulesReader {
  public:
    // True when the line was part of the list.
    bool add(std::string_view line);
    const std::vector<SkippedRule>& rules() const { return rules_; }

  private:
    bool in_list_ = false;
    std::vector<SkippedRule> rules_;
};

// A target's console lines for the files counted apart ("Excluded................. 3",
// "Too Large................ 1"), only those above 0.
std::vector<std::string> apart_lines(std::uint64_t excluded, std::uint64_t skipped);

// The text report's lines after "Duration": the files counted apart and each option set.
ReportHeaderLines option_header_lines(const ScanOptions& options, std::uint64_t excluded,
                                      std::uint64_t skipped);

}  // namespace qvr
