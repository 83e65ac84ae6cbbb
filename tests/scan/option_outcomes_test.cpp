// What the options make of the scanner's output: the time budget's end, the rules left out,
// and the lines that name what was counted apart.

#include "scan/option_outcomes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qvr {
namespace {

TEST(OptionOutcomes, TheTimeBudgetsEndAndTheFileItWasOn) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"error: timeout", ""},
        {R"(error: scanning "/d/big.iso": timeout)", "/d/big.iso"},
        {R"(error: scanning "/d/say \"hi\": timeout\n\u{202e}x": timeout)",
         "/d/say \"hi\": timeout\n\u202ex"},
        {R"(error: scanning "C:\\d\\a.bin": timeout)", "C:\\d\\a.bin"},
        // Another reason, though the name ends as a timeout line would.
        {R"(error: scanning "/d/x\": timeout": Permission denied (os error 13))", std::nullopt},
        {R"(error: scanning "/d/a": can not open `/d/a`: timeout)", std::nullopt},
        {"error: timeouts", std::nullopt},
        {"Rule_timeout /d/x: timeout", std::nullopt},
    };
    for (const auto& [line, file] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(time_budget_line(line), file);
    }
}

TEST(OptionOutcomes, TheRulesTheCompilerLeftOutAreRead) {
    SkippedRulesReader reader;
    EXPECT_FALSE(reader.add("error[E009]: unknown identifier `nope`"));
    // An item counts only once the heading has been seen; the same shape before it is refused.
    EXPECT_FALSE(reader.add("  - not yet a list"));
    EXPECT_TRUE(reader.add("note: the following rules were ignored:"));
    EXPECT_TRUE(reader.add("  - bad: error: unknown identifier `nope`"));
    EXPECT_TRUE(reader.add("  - worse: depends on ignored rule `bad`"));
    EXPECT_FALSE(reader.add("something after"));
    // The name ends at the first colon, so "bad: error: unknown..." gives the rule bad, and the
    // later colon stays in the reason.
    EXPECT_EQ(reader.rules(),
              (std::vector<SkippedRule>{{"bad", "error: unknown identifier `nope`"},
                                        {"worse", "depends on ignored rule `bad`"}}));
}

TEST(OptionOutcomes, WhatWasCountedApartIsNamed) {
    // A count of zero gives no line. Larger counts get thousands separators, as 1234 becomes
    // 1,234.
    EXPECT_TRUE(apart_lines(0, 0).empty());
    EXPECT_EQ(apart_lines(1234, 1), (std::vector<std::string>{"Excluded................. 1,234",
                                                              "Too Large................ 1"}));
    ScanOptions options;
    EXPECT_TRUE(option_header_lines(options, 0, 0).empty());
    // A set option shows its count even at zero, hence "0 (too large)". Counts come before the
    // lines for the settings; 52428800 bytes are 50 MiB.
    options.exclusions = {"*.iso"};
    options.skip_larger = 52428800;
    const ReportHeaderLines lines = option_header_lines(options, 3, 0);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (std::pair<std::string, std::string>{"Files Excluded", "3"}));
    EXPECT_EQ(lines[1], (std::pair<std::string, std::string>{"Files Skipped", "0 (too large)"}));
    EXPECT_EQ(lines[2].first, "Exclusions");
    EXPECT_EQ(lines[3].first, "Skip Larger");
}

}  // namespace
}  // namespace qvr
