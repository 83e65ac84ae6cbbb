/*
 * Checks the status line in two halves: the text made from a progress snapshot, and the redrawing
 * of that text on a stream. A temporary file plays the terminal, and screen_line replays its bytes
 * to give what would be visible. Reading and writing share one file position, so after each look
 * back the test seeks to the end before anything more is written.
 */
#include "cli/status_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qvr::cli {
namespace {

using namespace std::chrono_literals;

TEST(StatusLine, SaysWhereTheJobIs) {
    ProgressSnapshot p;
    EXPECT_EQ(status_text(p, 0, 2, 1s), "qvr-scan: 0:00:01");
    p.phase = ProgressPhase::compiling;
    EXPECT_EQ(status_text(p, 0, 2, 12s), "qvr-scan: 0:00:12, compiling rules");
    p.phase = ProgressPhase::scanning;
    p.target = 1;
    EXPECT_EQ(status_text(p, 1, 2, 13s), "qvr-scan: 0:00:13, target 1 of 2");
    p.files_told = true;
    // With files_found still 0 the count stands alone; once a total is known the wording turns to
    // "files 1,234 of 7,725".
    p.files_scanned = 1234;
    EXPECT_EQ(status_text(p, 1, 2, 14s), "qvr-scan: 0:00:14, target 1 of 2, 1,234 files");
    p.files_found = 7725;
    EXPECT_EQ(status_text(p, 1, 2, 15s), "qvr-scan: 0:00:15, target 1 of 2, files 1,234 of 7,725");
    p.phase = ProgressPhase::reporting;
    EXPECT_EQ(status_text(p, 2, 2, 16s), "qvr-scan: 0:00:16, writing reports");
}

// What a terminal would show: the last carriage return starts the visible line over.
std::string screen_line(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string bytes;
    // c is an int so that EOF stays distinct from a 0xFF byte.
    for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
    std::string line;
    std::size_t col = 0;
    for (const char c : bytes) {
        if (c == '\r') {
            col = 0;
        } else if (c == '\n') {
            line.clear();
            col = 0;
        } else {
            // Overwrites as a terminal does, leaving the old tail: "abcd\rxy" gives "xycd".
            if (col < line.size()) {
                line[col] = c;
            } else {
                line += c;
            }
            ++col;
        }
    }
    return line;
}

TEST(StatusLine, RedrawnInPlaceAndOutOfTheWayOfOtherText) {
    std::FILE* terminal = std::tmpfile();
    ASSERT_NE(terminal, nullptr);
    StatusLine status(terminal);
    status.show("qvr-scan: 0:00:01, target 1 of 1, 10 files");
    // 28 characters over 42, so 14 blanks must follow.
    status.show("qvr-scan: 0:00:02, compiling");
    // A shorter line leaves nothing of the longer one.
    EXPECT_EQ(screen_line(terminal), "qvr-scan: 0:00:02, compiling              ");
    std::fseek(terminal, 0, SEEK_END);
    const bool wrote = status.clear_for([&] {
        std::fputs("[1] /data/a.exe\n", terminal);
        return true;
    });
    EXPECT_TRUE(wrote);
    std::fflush(terminal);
    std::rewind(terminal);
    std::string all;
    for (int c; (c = std::fgetc(terminal)) != EOF;) all += static_cast<char>(c);
    // The text starts a line of its own, the status line blanked before it.
    EXPECT_NE(all.find("\r[1] /data/a.exe\n"), std::string::npos) << all;
    std::fseek(terminal, 0, SEEK_END);
    status.show("qvr-scan: 0:00:03, target 1 of 1, 11 files");
    status.clear();
    // Holds for a line of blanks and for an empty one.
    EXPECT_EQ(screen_line(terminal).find_first_not_of(' '), std::string::npos);
    std::fclose(terminal);
}

}  // namespace
}  // namespace qvr::cli
