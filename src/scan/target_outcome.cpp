/*
 * Sorts the scanner's output lines into errors, warnings and other diagnostics, and answers from
 * the result whether a scan was complete and why a target failed. The sorter remembers which
 * diagnostic block is open, so lines must reach it in the order printed.
 */
#include "scan/target_outcome.h"

#include <algorithm>

#include "scan/visible_text.h"

namespace qvr {
namespace {

// Inside a compiler report: " --> file:1:2", "  |", "  = note: ...", or a quoted source
// line "12 | rule x ...".
bool is_continuation(std::string_view line) {
    // Guards the front() call below.
    if (line.empty()) return false;
    if (line.front() == ' ' || line.front() == '\t') return true;
    const std::size_t digits = line.find_first_not_of("0123456789");
    // For "12 | rule x" `digits` is 2 and the rest starts with " |", so it continues a block; "12"
    // alone does not.
    return digits != 0 && digits != std::string_view::npos && line.substr(digits).starts_with(" |");
}

}  // namespace

void capped_lines::add(std::string_view line) {
    if (lines.size() < cap) lines.emplace_back(line);
    // Counted even when not kept: 45 lines with a cap of 40 leave left_out() at 5.
    ++total;
}

// The view points into this outcome, so it must not outlive it or a change to those strings.
std::string_view target_outcome::failure_line() const {
    if (!first_error.empty()) return first_error;
    if (!diagnostics.lines.empty()) return diagnostics.lines.front();
    return {};
}

void record_not_counted(target_outcome& outcome, threat_info threat, OwnFileKind kind) {
    // Built before the moves below empty `threat`.
    outcome.own_matches.add("Rule: " + threat.rule + " | File: " + visible_text(threat.file));
    if (outcome.not_counted.size() < MAX_NOT_COUNTED_KEPT)
        outcome.not_counted.push_back({std::move(threat.rule), std::move(threat.file), kind});
}

bool scan_outcome::incomplete() const {
    // A target that was killed has `failed` false after settle(), so `stopped` has to account for
    // it.
    return stopped || rules_unusable() ||
           std::any_of(targets.begin(), targets.end(), [](const target_outcome& t) {
               return t.failed || t.error_count > 0 || t.leftover_kept_writing ||
                      !t.unfinished_line.empty();
           });
}

bool DiagnosticSorter::add(std::string_view line, LineKind kind) {
    // Tested first, so that an indented line inside a block isn't judged by its own class. Outside
    // a block the same line is treated as ordinary output.
    if (block_ != Block::none && is_continuation(line)) {
        if (block_ == Block::warning) {
            outcome_.diagnostics.add(line);
            outcome_.rule_warnings.add(line);
        } else {
            // Raises no error_count: a report of several lines counts as one error, by its header.
            outcome_.error_lines.add(line);
        }
        return false;
    }
    // A line that continues nothing closes the open block, and may open the next.
    block_ = line.starts_with("warning[") ? Block::warning
             : line.starts_with("error[") ? Block::error
                                          : Block::none;
    if (block_ == Block::warning) {
        outcome_.diagnostics.add(line);
        outcome_.rule_warnings.add(line);
        return false;
    }
    if (block_ == Block::error || kind == LineKind::Error) {
        if (outcome_.error_count++ == 0) outcome_.first_error = line;
        outcome_.error_lines.add(line);
        // A plain error line returns true, since it belongs to no block.
        return block_ != Block::error;
    }
    if (kind != LineKind::Match && kind != LineKind::Excluded) outcome_.diagnostics.add(line);
    return true;
}

}  // namespace qvr
