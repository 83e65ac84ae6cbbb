/*
 * Turns the recorded outcome of a scan into text for the console and the report. The message
 * functions word one event each and mostly leave it to the caller to know that it happened, while
 * the compose functions check for themselves and return an empty string when there is nothing to
 * tell. Both draw on the same target_outcome and scan_outcome data and change none of it. Line
 * breaks go before each added line, so a text ends without one and the caller must supply any
 * separator that follows.
 */
#include "scan/outcome_messages.h"

#include <cstdio>

#include "scan/report.h"
#include "scan/visible_text.h"

namespace qvr {
namespace {

// The scanner's lines carry file and folder names: shown as match lines show them.
void append_lines(std::string& out, const capped_lines& lines) {
    for (const std::string& line : lines.lines) (out += '\n') += visible_text(line);
    if (lines.left_out() > 0)
        out += "\n    ... and " + group_digits(lines.left_out()) + " more lines";
}

// The error lines first (a compiler prints every warning before its errors), then the
// rest, together within the one cap.
void append_errors_first(std::string& out, const target_outcome& outcome) {
    // Counts across both lists, so errors use up the cap before any other diagnostic gets a place.
    // The break leaves only the inner loop; once the cap is reached, the second list stops at its
    // first line.
    std::size_t shown = 0;
    for (const capped_lines* part : {&outcome.error_lines, &outcome.diagnostics}) {
        for (const std::string& line : part->lines) {
            if (shown == MAX_DIAGNOSTIC_LINES) break;
            (out += '\n') += visible_text(line);
            ++shown;
        }
    }
    // Uses the totals rather than the sizes of the kept lists, so the closing count covers
    // everything not shown: with totals of 3 and 40 and 20 lines shown, it says 23 more.
    const std::uint64_t total = outcome.error_lines.total + outcome.diagnostics.total;
    if (total > shown) out += "\n    ... and " + group_digits(total - shown) + " more lines";
}

}  // namespace

std::string joined_lines(const capped_lines& lines) {
    std::string text;
    // The conditional yields text itself either way, adding a break first only when something is
    // already there. Unlike in append_lines, the lines go in as they are, without visible_text.
    for (const std::string& line : lines.lines) (text.empty() ? text : text += '\n') += line;
    if (lines.left_out() > 0)
        text += "\n    ... and " + group_digits(lines.left_out()) + " more lines";
    return text;
}

std::string describe_exit(const ExitStatus& status) {
    // Must come first, because for a signalled process the code is a signal number and not an exit
    // code.
    if (status.kind == ExitStatus::Kind::signalled) return "signal " + std::to_string(status.code);
    // Past 16 bits it is a status code (0xC0000005: access violation), known by its hex form.
    if (status.code > 0xFFFF) {
        // The result takes 10 characters and the ending NUL, which fits. 65535 is still written in
        // decimal; 65536 becomes 0x00010000.
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(status.code));
        return std::string("exit code ") + hex;
    }
    return "exit code " + std::to_string(status.code);
}

// The causes are tested from the earliest: a target that was not found, then a scanner that did
// not start, and only then the exit status, which means something only if a process ran.
std::string failure_message(const target_outcome& outcome) {
    if (outcome.missing) {
        std::string out = "[!] The target was not found; nothing was scanned there.";
        if (!outcome.first_error.empty()) (out += '\n') += visible_text(outcome.first_error);
        return out;
    }
    if (!outcome.start_error.empty())
        return "[!] The scanner could not be started on this target: " + outcome.start_error;
    std::string out = "[!] The scanner failed on this target (" + describe_exit(outcome.exit) + ")";
    // With no line to list, the sentence ends in a full stop instead of a colon with nothing under
    // it.
    if (outcome.diagnostics.total + outcome.error_lines.total == 0) return out + ".";
    out += ':';
    append_errors_first(out, outcome);
    return out;
}

// The compile's result comes in the same type as a target's, so its exit status and lines are read
// in the same way.
std::string compile_failure_message(const target_outcome& rules) {
    std::string out = "[!] The rules could not be compiled (" + describe_exit(rules.exit) + ")";
    if (rules.diagnostics.total + rules.error_lines.total == 0) return out + ".";
    out += "; no target was scanned:";
    append_errors_first(out, rules);
    return out;
}

// Reads sensibly only when error_count is above 0; that is not checked here.
std::string errors_message(const target_outcome& outcome) {
    return "[!] " + group_digits(outcome.error_count) +
           " scanner error(s) on this target, the first:\n" + visible_text(outcome.first_error);
}

std::string rule_warnings_message(const capped_lines& warnings) {
    std::string out = "[!] The scanner warned about the rules:";
    append_lines(out, warnings);
    return out;
}

std::string leftover_message(const target_outcome& outcome) {
    if (outcome.leftover_lines == 0) return std::string(LEFTOVER_WRITER_MESSAGE);
    return "[!] A process left by the scanner wrote " + group_digits(outcome.leftover_lines) +
           " line(s) after the scanner ended: not taken as its matches" +
           (outcome.leftover_cut_off ? "; what it wrote after that was not read." : ".");
}

std::string unfinished_line_message(std::string_view line) {
    return "[!] The scanner's output ended in the middle of a line, not taken as a match: " +
           visible_text(line);
}

std::string own_matches_message(const target_outcome& outcome) {
    return "[i] " + group_digits(outcome.own_matches.total) +
           " match(es) in the rule files in use or in this program's own files: not counted as "
           "threats (listed at the end of the report).";
}

std::string compose_own_matches_section(const scan_outcome& outcome) {
    std::string out;
    for (const target_outcome& t : outcome.targets) {
        if (t.own_matches.total == 0) continue;
        // The heading is added with the first target that has matches; out being empty serves as
        // the flag for that, so nothing may be appended before this line.
        out += out.empty() ? "Not Counted As Threats:" : "";
        out += "\n- " + visible_text(t.target) + ": " + group_digits(t.own_matches.total) +
               " match(es) in the rule files in use or in this program's own files";
        for (const std::string& line : t.own_matches.lines) out += "\n  " + line;
        if (t.own_matches.left_out() > 0)
            out += "\n  ... and " + group_digits(t.own_matches.left_out()) + " more";
    }
    return out;
}

// The pointer refers into outcome, so it must not be used after outcome is destroyed or its
// targets change. It is null when there were no warnings. Only one source is returned; warnings of
// later targets are not merged in.
const capped_lines* run_rule_warnings(const scan_outcome& outcome) {
    if (outcome.compile && outcome.compile->rule_warnings.total > 0)
        return &outcome.compile->rule_warnings;
    for (const target_outcome& t : outcome.targets)
        if (t.rule_warnings.total > 0) return &t.rule_warnings;
    return nullptr;
}

std::string compose_rule_warnings_section(const scan_outcome& outcome) {
    const capped_lines* warnings = run_rule_warnings(outcome);
    if (!warnings) return {};
    std::string out = "Rule Warnings:";
    append_lines(out, *warnings);
    return out;
}

std::string stop_message(const scan_outcome& outcome) {
    std::string out = "[!] Stopped by the user: " + std::to_string(outcome.targets.size()) +
                      " of " + std::to_string(outcome.target_count) + " targets begun";
    // The empty test has to come before back(), which is undefined on an empty vector; a stop can
    // come before the first target begins.
    const bool last_cut = !outcome.targets.empty() && outcome.targets.back().cut_short;
    return out + (last_cut ? "; the last one only in part." : ".");
}

std::string compose_incomplete_section(const scan_outcome& outcome) {
    // incomplete() alone decides whether there is a section, so a new cause added below shows up
    // only if incomplete() is true for it as well.
    if (!outcome.incomplete()) return {};
    std::string out = "Scan Incomplete:";
    if (outcome.compile && outcome.compile->failed) {
        const target_outcome& rules = *outcome.compile;
        out += "\n- The rules could not be compiled (" + describe_exit(rules.exit) +
               "); no target was scanned";
        const std::string_view why = rules.failure_line();
        if (!why.empty()) (out += ": ") += visible_text(why);
    }
    // Independent of the compile's entry above and the targets' entries below, so a stopped run
    // can list failed targets too.
    if (outcome.stopped) {
        out += "\n- Stopped by the user: " + std::to_string(outcome.targets.size()) + " of " +
               std::to_string(outcome.target_count) + " targets begun";
    }
    for (const target_outcome& t : outcome.targets) {
        const std::string target = visible_text(t.target);
        // The chain gives a target at most one cause, the gravest first. A missing target gets
        // this entry only when it also counts as failed.
        if (t.missing && t.failed) {
            out +=
                "\n- " + target + ": missing: the target was not found; nothing was scanned there";
        } else if (t.failed && !t.start_error.empty()) {
            out += "\n- " + target +
                   ": the scanner could not be started: " + visible_text(t.start_error);
        } else if (t.failed) {
            out += "\n- " + target + ": the scanner failed (" + describe_exit(t.exit) + ")";
            const std::string_view why = t.failure_line();
            if (!why.empty()) (out += ": ") += visible_text(why);
        } else if (t.time_budget_ran_out) {
            // Ranks above error_count, so a target with both shows the time budget and not its
            // number of errors.
            out += "\n- " + target + ": cut short by its time budget";
            if (!t.time_budget_file.empty()) out += ", on " + visible_text(t.time_budget_file);
        } else if (t.error_count > 0) {
            out += "\n- " + target + ": " + group_digits(t.error_count) +
                   " file(s) could not be scanned, the first: " + visible_text(t.first_error);
        }
        // Outside the chain: an unfinished line and the leftover process below are told in
        // addition to any cause above, so one target can have three entries.
        if (!t.unfinished_line.empty()) {
            out += "\n- " + target +
                   ": the scanner's output ended in the middle of a line, not taken as a match: " +
                   visible_text(t.unfinished_line);
        }
        // Without leftover_kept_writing no entry is made, whatever leftover_lines holds.
        if (t.leftover_kept_writing && t.leftover_lines == 0) {
            out += "\n- " + target +
                   ": a process left by the scanner kept writing; its output was not read";
        } else if (t.leftover_kept_writing) {
            out += "\n- " + target + ": a process left by the scanner wrote " +
                   group_digits(t.leftover_lines) +
                   " line(s) after the scanner ended, not taken as matches" +
                   (t.leftover_cut_off ? "; the rest was not read" : "");
        }
    }
    return out;
}

std::string compose_skipped_rules_section(const std::vector<SkippedRule>& rules) {
    if (rules.empty()) return {};
    std::string out = "Rules Skipped (they don't compile):";
    for (const SkippedRule& rule : rules)
        out += "\n- " + visible_text(rule.rule) + ": " + visible_text(rule.reason);
    return out;
}

// The heading gives the full number while the list stops at kShown: for 23 rules it names 20 and
// ends with "and 3 more". The report's section has no such cap.
std::string skipped_rules_message(const std::vector<SkippedRule>& rules) {
    std::string out = "[!] " + group_digits(rules.size()) +
                      " rule(s) skipped, as asked, because they don't compile:";
    constexpr std::size_t kShown = 20;
    for (std::size_t i = 0; i < rules.size() && i < kShown; ++i)
        out += "\n    " + visible_text(rules[i].rule) + ": " + visible_text(rules[i].reason);
    if (rules.size() > kShown)
        out += "\n    and " + group_digits(rules.size() - kShown) + " more (see the report)";
    return out;
}

std::string time_budget_message(const target_outcome& t) {
    std::string out = "[!] Cut short by its time budget: the scanner ended its walk here";
    // The file is named only when known; otherwise the sentence stands without it.
    if (!t.time_budget_file.empty()) out += ", on " + visible_text(t.time_budget_file);
    return out;
}

std::string compose_unlisted_rules_section(const std::vector<std::string>& folders) {
    if (folders.empty()) return {};
    std::string out = "Rule Folders Not Listed:";
    for (const std::string& folder : folders)
        out += "\n- " + folder +
               ": could not be read; the rule files listed in the JSON "
               "report lack those in it";
    return out;
}

}  // namespace qvr
