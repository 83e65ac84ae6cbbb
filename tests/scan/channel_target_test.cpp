/*
 * Feeds scanner output held in strings through ChannelReader into a ChannelTarget and checks what
 * is left in the outcome. Both tests go through read(), which wires the target to its own-file
 * list, progress and hit callback, then copies the results into one Read value to compare. One
 * test covers a stream of whole records mixed with text lines, the other a table of streams that
 * are cut short, malformed or end in a panic.
 */
#include "scan/channel_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvr {
namespace {

struct Read {
    target_outcome outcome;
    std::vector<std::string> threats;  // "rule|file"
    std::uint64_t files = 0;
    bool panicked = false;
};

// A target under /data whose rules are /rules/r.yar.
Read read(std::string_view stream) {
    // Posix style is fixed here, so the slash paths in the streams are compared the same way
    // whatever platform runs the test.
    const OwnFiles own({"/reports", "/tmp-of-system", {}, {"/rules/r.yar"}}, PathStyle::posix);
    JobProgress progress;
    progress.target_begun(1, true);
    Read out;
    // The callback writes into out by reference, so out is declared before target. Each hit is
    // flattened to "rule|file", so a file matched by two rules gives two entries.
    ChannelTarget target(out.outcome, own, progress, [&](std::string_view file, RuleHit&& hit) {
        out.threats.push_back(hit.rule + "|" + std::string(file));
    });
    ChannelReader::read_all(stream, target);
    out.files = target.files();
    out.panicked = target.scanner_panicked();
    // The progress shown to a user must agree with the target's own count for every stream, so
    // this is checked in the helper and not in one test.
    EXPECT_EQ(progress.snapshot().files_scanned, out.files);
    return out;
}

// In the JSON, \\n and \\r are escapes inside a name, so they don't end a record; the expected
// threats hold the real control characters.
TEST(ChannelTarget, RecordsGiveFilesAndExactNamesTextStaysDiagnostics) {
    const Read r = read(
        "{\"path\":\"/data/clean\",\"rules\":[]}\n"
        "{\"path\":\"/data/a\\nb\",\"rules\":[{\"identifier\":\"R1\"},{\"identifier\":\"R2\"}]}\n"
        "{\"path\":\"/data/cr\\rx\",\"rules\":[{\"identifier\":\"R1\"}]}\n"
        "{\"path\":\"/data/\xE2\x80\xAEgpj.exe\",\"rules\":[{\"identifier\":\"R1\"}]}\n"
        "{\"path\":\"/rules/r.yar\",\"rules\":[{\"identifier\":\"R1\"}]}\n"
        "R9 /data/text-shaped-like-a-match\n"
        "warning: something the scanner says\n"
        "error: scanning \"/data/locked\": can not open\n");
    // All five records count as files, including the clean one and the rule file.
    EXPECT_EQ(r.files, 5u);
    EXPECT_EQ(r.threats,
              (std::vector<std::string>{"R1|/data/a\nb", "R2|/data/a\nb", "R1|/data/cr\rx",
                                        "R1|/data/\xE2\x80\xAEgpj.exe"}));
    EXPECT_EQ(r.outcome.match_count, 4u);
    // The rule file matching itself: no threat, listed.
    ASSERT_EQ(r.outcome.not_counted.size(), 1u);
    EXPECT_EQ(r.outcome.not_counted[0].file, "/rules/r.yar");
    EXPECT_EQ(r.outcome.error_count, 1u);
    EXPECT_EQ(r.outcome.first_error, "error: scanning \"/data/locked\": can not open");
    EXPECT_EQ(r.outcome.diagnostics.lines,
              (std::vector<std::string>{"R9 /data/text-shaped-like-a-match",
                                        "warning: something the scanner says"}));
    // Counted as the text channel would: one line a match, and the text lines.
    EXPECT_EQ(r.outcome.lines_count, 8u);
    EXPECT_FALSE(r.panicked);
}

TEST(ChannelTarget, WhatCanNotBeReadIsAnErrorNeverDropped) {
    struct Case {
        const char* name;
        std::string stream;
        std::vector<std::string> threats;
        std::uint64_t files;
        const char* first_error;  // its start
        bool panicked;
    };
    const Case cases[] = {
        {"cut last record: its whole rules kept",
         "{\"path\":\"/data/x\",\"rules\":[{\"identifier\":\"R1\"},{\"ident",
         {"R1|/data/x"},
         1,
         "error: a record of the scanner could not be read (not whole JSON",
         false},
        {"text where a record was expected",
         "{oops this is text\n",
         {},
         0,
         "error: a record of the scanner could not be read (not whole JSON (cut short, or text "
         "where a record was expected)): {oops this is text",
         false},
        {"a name that is no UTF-8",
         "{\"path\":\"/data/\xff\",\"rules\":[]}\n",
         {},
         0,
         "error: a record of the scanner could not be read (a name or text that is not valid "
         "UTF-8)",
         false},
        {"not a record",
         "{\"path\":1,\"rules\":[]}\n",
         {},
         0,
         "error: a record of the scanner could not be read (JSON, but not the record",
         false},
        {"yr's panic on a name it can't give",
         "{\"path\":\"/data/a\",\"rules\":[]}\n"
         "thread '<unnamed>' panicked at cli/src/commands/scan.rs:931:43:\n"
         "called `Option::unwrap()` on a `None` value\n",
         {},
         1,
         "thread '<unnamed>' panicked at cli/src/commands/scan.rs:931:43:",
         true},
    };
    for (const Case& c : cases) {
        const Read r = read(c.stream);
        EXPECT_EQ(r.threats, c.threats) << c.name;
        EXPECT_EQ(r.files, c.files) << c.name;
        // Only the start is compared, because some expected texts stop before the end of the
        // message.
        EXPECT_TRUE(r.outcome.first_error.starts_with(c.first_error))
            << c.name << ": " << r.outcome.first_error;
        EXPECT_GE(r.outcome.error_count, 1u) << c.name;
        EXPECT_EQ(r.panicked, c.panicked) << c.name;
    }
}

}  // namespace
}  // namespace qvr
