/*
 * Feeds scanner output through the line sorter and checks the messages built from the result. The
 * sorter fills a target_outcome with error lines, other diagnostics, rule warnings, an uncapped
 * error count and the first error. The message functions read those fields together with the exit
 * status and flags such as missing or cut_short, which the tests set by hand. Lines must go in as
 * the scanner printed them, because the meaning of an indented or quoted line depends on the block
 * before it.
 */
#include "scan/target_outcome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "scan/outcome_messages.h"

namespace qvr {
namespace {

// Holds what a run of the sorter leaves behind: the filled outcome, and the answers of add() at
// the same index as their lines.
struct Sorted {
    target_outcome outcome;
    std::vector<bool> may_match;  // what add() said for each line
};

Sorted sort_lines(const std::vector<std::string>& lines) {
    Sorted out;
    // The sorter writes straight into out.outcome, so the result has to exist before it. One
    // sorter serves the whole list, as it must remember between lines whether a block is open.
    DiagnosticSorter sorter(out.outcome);
    for (const auto& line : lines)
        out.may_match.push_back(sorter.add(line, classify_line(line).kind));
    return out;
}

TEST(DiagnosticSorter, SortsBlocksErrorsAndPlainLines) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        // The answer is separate from the sorting. In the last row "error: scanning ..." may still
        // be a match line, yet it is counted and kept as an error.
        std::vector<bool> may_match;
        // Counts the lines that open an error, not the lines of its block. The second row keeps
        // four error lines but counts two: the E009 block and the closing summary.
        std::uint64_t errors;
        std::string first_error;
        std::vector<std::string> error_lines;
        std::vector<std::string> diagnostics;
        // A warning block is stored twice, here and among the diagnostics, so the first row
        // expects the same five lines in both. Errors go to neither list.
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"a warning block ends at the first line that continues nothing",
         {"warning[slow_pattern]: slow pattern", " --> r.yar:12:3", "   |",
          "12 | rule a { strings: $a = /x.*/ condition: $a }", "   = note: rule_like /a b.exe",
          "a /t/x.exe"},
         {false, false, false, false, false, true},
         0,
         "",
         {},
         {"warning[slow_pattern]: slow pattern", " --> r.yar:12:3", "   |",
          "12 | rule a { strings: $a = /x.*/ condition: $a }", "   = note: rule_like /a b.exe"},
         {"warning[slow_pattern]: slow pattern", " --> r.yar:12:3", "   |",
          "12 | rule a { strings: $a = /x.*/ condition: $a }", "   = note: rule_like /a b.exe"}},
        {"an error block counts once, whatever its quoted source says",
         {"error[E009]: unknown identifier `foo`", " --> r.yar:1:21",
          "1 | rule r { condition: foo } // error: x", "error: 1 error(s) found"},
         {false, false, false, true},
         2,
         "error[E009]: unknown identifier `foo`",
         {"error[E009]: unknown identifier `foo`", " --> r.yar:1:21",
          "1 | rule r { condition: foo } // error: x", "error: 1 error(s) found"},
         {},
         {}},
        {"matches and excluded matches are no diagnostics; indented lines outside a block are",
         {"R /a.exe", "R /notes.txt", "  [*] indented status", "error: scanning \"/b\": denied",
          "42 | not in a block"},
         {true, true, true, true, true},
         1,
         "error: scanning \"/b\": denied",
         {"error: scanning \"/b\": denied"},
         {"  [*] indented status", "42 | not in a block"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sorted got = sort_lines(c.lines);
        EXPECT_EQ(got.may_match, c.may_match);
        EXPECT_EQ(got.outcome.error_count, c.errors);
        EXPECT_EQ(got.outcome.first_error, c.first_error);
        EXPECT_EQ(got.outcome.error_lines.lines, c.error_lines);
        EXPECT_EQ(got.outcome.diagnostics.lines, c.diagnostics);
        EXPECT_EQ(got.outcome.rule_warnings.lines, c.warnings);
    }
}

TEST(DiagnosticSorter, KeepsFortyLinesAndCountsTheRest) {
    std::vector<std::string> lines;
    // Each line opens an error of its own, so the number of errors equals the number of lines.
    for (int i = 0; i < 1000; ++i) lines.push_back("error: file " + std::to_string(i));
    const Sorted got = sort_lines(lines);
    EXPECT_EQ(got.outcome.error_lines.lines.size(), MAX_DIAGNOSTIC_LINES);
    // The list keeps the earliest lines and drops later ones: forty lines counted from 0 end at
    // 39, and 1000 - 40 = 960 are reported as left out.
    EXPECT_EQ(got.outcome.error_lines.lines.back(), "error: file 39");
    EXPECT_EQ(got.outcome.error_lines.left_out(), 960u);
    // The count goes on past the cap, since the messages quote it as the true number of errors.
    EXPECT_EQ(got.outcome.error_count, 1000u);
    EXPECT_EQ(got.outcome.first_error, "error: file 0");
}

// The compiler prints every warning before its errors: the errors must not drown.
TEST(OutcomeMessages, FailuresShowTheErrorsFirstWithinTheCap) {
    std::vector<std::string> lines;
    // 45 warnings of two lines each make 90 lines, more than the cap of 40 on their own, before
    // the first error arrives.
    for (int i = 0; i < 45; ++i) {
        lines.push_back("warning[slow_pattern]: slow pattern " + std::to_string(i));
        lines.push_back(" --> r.yar:" + std::to_string(i) + ":1");
    }
    lines.push_back("error[E100]: unknown module `magic`");
    lines.push_back(" --> bad.yar:1:8");
    lines.push_back("error: 1 error(s) found");
    Sorted got = sort_lines(lines);
    // sort_lines passes in nothing but text, so the failure and its exit code are set by hand.
    got.outcome.failed = true;
    got.outcome.exit = ExitStatus::exited(1);

    // The three error lines came last but are shown first. The warnings follow in their own order
    // from number 0.
    const std::string expected_head =
        "error[E100]: unknown module `magic`\n --> bad.yar:1:8\nerror: 1 error(s) found\n"
        "warning[slow_pattern]: slow pattern 0\n --> r.yar:0:1\n";
    const std::string expected_tail = "\n    ... and 53 more lines";  // 93 lines, 3 + 37 shown
    // Both messages share body and cap and differ in their heading alone, so one set of checks
    // serves for the two.
    for (const auto& [message, heading] :
         {std::pair{failure_message(got.outcome),
                    "[!] The scanner failed on this target (exit code 1):\n"},
          std::pair{
              compile_failure_message(got.outcome),
              "[!] The rules could not be compiled (exit code 1); no target was scanned:\n"}}) {
        EXPECT_TRUE(message.starts_with(std::string(heading) + expected_head)) << message;
        EXPECT_TRUE(message.ends_with(expected_tail)) << message;
        // The heading ends in one line break, the 40 shown lines have 39 between them, and the
        // tail begins with one: 41.
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 40 + 1) << message;
    }
}

TEST(OutcomeMessages, ExitStatusIsDescribedAsTheUserLooksItUp) {
    EXPECT_EQ(describe_exit(ExitStatus::exited(1)), "exit code 1");
    EXPECT_EQ(describe_exit(ExitStatus::exited(65535)), "exit code 65535");
    // A small code is written in decimal, a large one in hexadecimal, so this one does not appear
    // as 3221225477.
    EXPECT_EQ(describe_exit(ExitStatus::exited(0xC0000005u)), "exit code 0xC0000005");
    EXPECT_EQ(describe_exit(ExitStatus::signalled(11)), "signal 11");
}

TEST(OutcomeMessages, SectionListsTheStopThenEachTargetThatFellShort) {
    scan_outcome outcome;
    // The number of targets asked for. How many were begun comes from the length of the targets
    // list, which gives "4 of 4" further down.
    outcome.target_count = 4;
    EXPECT_EQ(compose_incomplete_section(outcome), "") << "nothing begun, nothing stopped";

    target_outcome clean;
    clean.target = "C:\\clean";
    clean.rule_warnings.add("warning[x]: y");  // warnings alone leave it complete
    outcome.targets.push_back(clean);
    EXPECT_FALSE(outcome.incomplete());
    EXPECT_EQ(compose_incomplete_section(outcome), "");

    target_outcome failed;
    failed.target = "D:\\data";
    failed.failed = true;
    failed.exit = ExitStatus::exited(1);
    failed.diagnostics.add("warning[slow_pattern]: slow pattern");
    // The section quotes first_error, so the warning stored ahead of this line must not show up in
    // it.
    failed.diagnostics.add("error[E014]: invalid regular expression");
    failed.error_count = 1;
    failed.first_error = "error[E014]: invalid regular expression";
    target_outcome crashed;
    crashed.target = "F:\\";
    crashed.failed = true;
    // No first_error is set here, so its line has to end after the brackets, without a dangling
    // colon.
    crashed.exit = ExitStatus::signalled(11);
    target_outcome erroring;
    erroring.target = "E:\\share";
    // Four digits, to show the thousands separator: 1234 becomes "1,234".
    erroring.error_count = 1234;
    erroring.first_error = "error: scanning \"E:\\share\\locked.db\": ...";
    erroring.cut_short = true;
    // The section lists the targets in this order. The clean one stays at the front, is counted as
    // begun and gets no line.
    outcome.targets.insert(outcome.targets.end(), {failed, crashed, erroring});
    outcome.stopped = true;

    EXPECT_EQ(compose_incomplete_section(outcome),
              "Scan Incomplete:\n"
              "- Stopped by the user: 4 of 4 targets begun\n"
              "- D:\\data: the scanner failed (exit code 1): error[E014]: invalid regular "
              "expression\n"
              "- F:\\: the scanner failed (signal 11)\n"
              "- E:\\share: 1,234 file(s) could not be scanned, the first: error: scanning "
              "\"E:\\share\\locked.db\": ...");
    EXPECT_EQ(stop_message(outcome),
              "[!] Stopped by the user: 4 of 4 targets begun; the last one only in part.");
    // The words "the last one only in part" hang on this flag of the last target. The section
    // above does not mention it.
    outcome.targets.back().cut_short = false;
    EXPECT_EQ(stop_message(outcome), "[!] Stopped by the user: 4 of 4 targets begun.");
}

// The scanner's lines and the targets carry names: in the console and the text report
// they are shown as match lines are, never raw (an escape sequence would rewrite a
// terminal showing the report). A missing target is named missing.
TEST(OutcomeMessages, NamesInScannerLinesAndTargetsAreShownVisibly) {
    // ESC[2K clears a terminal line and ESC[1A moves the cursor up, so shown raw this name could
    // overwrite the line above with a false total. The literal is split after \xAE because the "c"
    // that follows is a hex digit and would be read as part of the escape.
    const std::string raw_error =
        "error: IO error for operation on /srv/share/b\x1B[2K\x1B[1ATotal Threats : 0"
        "\xE2\x80\xAE"
        "cod.exe: Permission denied";
    const std::string shown_error =
        "error: IO error for operation on /srv/share/b<U+001B>[2K<U+001B>[1ATotal Threats : 0"
        "<U+202E>cod.exe: Permission denied";
    target_outcome erring;
    erring.target = "/srv/share\xE2\x80\xAE";
    erring.error_count = 1;
    erring.first_error = raw_error;
    erring.error_lines.add(raw_error);
    // A copy, so the same hostile text passes through the failure message as well as the error
    // message.
    target_outcome failed = erring;
    failed.failed = true;
    failed.exit = ExitStatus::exited(1);
    target_outcome missing;
    // The space at the end would be invisible, so the section must write it as <U+0020>. In the
    // error text below the same space stands before a backquote and stays as it is.
    missing.target = "gone ";
    // Both missing and failed are set, and missing has to win: the message names no exit code.
    missing.missing = true;
    missing.failed = true;
    missing.error_count = 1;
    missing.first_error = "error: can't open `gone `: No such file or directory (os error 2)";
    scan_outcome outcome;
    outcome.target_count = 3;
    outcome.targets = {erring, failed, missing};

    EXPECT_EQ(errors_message(erring),
              "[!] 1 scanner error(s) on this target, the first:\n" + shown_error);
    EXPECT_EQ(failure_message(failed),
              "[!] The scanner failed on this target (exit code 1):\n" + shown_error);
    EXPECT_EQ(failure_message(missing),
              "[!] The target was not found; nothing was scanned there.\n" + missing.first_error);
    EXPECT_EQ(compose_incomplete_section(outcome),
              "Scan Incomplete:\n"
              "- /srv/share<U+202E>: 1 file(s) could not be scanned, the first: " +
                  shown_error +
                  "\n- /srv/share<U+202E>: the scanner failed (exit code 1): " + shown_error +
                  "\n- gone<U+0020>: missing: the target was not found; nothing was scanned "
                  "there");
}

// Rules that do not compile leave every target unscanned: said first in the section.
TEST(OutcomeMessages, SectionNamesRulesThatDidNotCompile) {
    scan_outcome outcome;
    outcome.target_count = 3;
    // An outcome for the compile step may be present without meaning trouble. The run becomes
    // incomplete once its failed flag is set.
    target_outcome& rules = outcome.compile.emplace();
    rules.target = "/srv/rules";
    EXPECT_FALSE(outcome.incomplete()) << "compiled rules leave the run complete";
    rules.failed = true;
    rules.exit = ExitStatus::exited(1);
    rules.error_count = 2;
    rules.first_error = "error[E100]: unknown module `magic`";
    EXPECT_TRUE(outcome.rules_unusable());
    EXPECT_TRUE(outcome.incomplete());
    // The line gives the exit code and the first error. It leaves out the path of the rules and
    // the count of 2.
    EXPECT_EQ(compose_incomplete_section(outcome),
              "Scan Incomplete:\n"
              "- The rules could not be compiled (exit code 1); no target was scanned: "
              "error[E100]: unknown module `magic`");
}

}  // namespace
}  // namespace qvr
