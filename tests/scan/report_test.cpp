/*
 * Checks the texts a scan leaves behind, from the small formatters up to the saved report. Digit
 * grouping, durations and time stamps are tested alone; then the composed report and the closing
 * summary are compared with literal text, so that a changed space or colon fails a test. The last
 * group writes real files to a temporary folder and reads them back. Durations and time stamps are
 * handed in as ready text, so no expected line depends on when the tests run.
 */
#include "scan/report.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include "platform/text_file.h"
#include "temp_dir.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The cases sit on both sides of the first comma, 999 and 1000. Zero must give a digit rather than
// empty text, and the largest 64-bit value must take its six commas without overflowing.
TEST(GroupDigits, CommaEveryThreeDigits) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1500, "1,500"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(group_digits(value), text) << value;
}

// Time is floored, not rounded or cut towards zero. A negative span borrows a whole day and counts
// forward from it: -1 ns floors to -1 s, which is -1 day plus 86,399 s, so "-1 day, 23:59:59".
// Both 1 and -1 take the singular "day".
TEST(FormatDuration, FlooredSecondsAndDays) {
    // Kept in nanoseconds so that the smallest step can be taken off: a day less 1 ns must still
    // read 23:59:59.
    constexpr std::chrono::nanoseconds kDay = 24h;
    const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
        {0s, "0:00:00"},
        {2900ms, "0:00:02"},
        {187s, "0:03:07"},
        {14h + 59s, "14:00:59"},
        {kDay - 1ns, "23:59:59"},
        {kDay, "1 day, 0:00:00"},
        {kDay + 2h + 3min + 4s, "1 day, 2:03:04"},
        {2 * kDay, "2 days, 0:00:00"},
        {-1ns, "-1 day, 23:59:59"},
        {-500ms, "-1 day, 23:59:59"},
        {-2s, "-1 day, 23:59:58"},
        {-kDay, "-1 day, 0:00:00"},
        {-kDay - 1s, "-2 days, 23:59:59"},
    };
    for (const auto& [elapsed, text] : cases)
        EXPECT_EQ(format_duration(elapsed), text) << elapsed.count() << " ns";
}

TEST(FileTimestamp, LocalTimeWithLeadingZeros) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so the 2 below is March.
    local.tm_year = 2025 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 14;
    local.tm_hour = 9;
    local.tm_min = 30;
    local.tm_sec = 5;
    // -1 lets mktime find out whether daylight saving time holds on that day. The 0 left by the
    // initialiser would say that it doesn't, and the hour would be off by one where it does.
    local.tm_isdst = -1;
    // mktime reads the fields as local time and file_timestamp has to turn them back the same way,
    // so the expected text is the same whatever zone the host is in.
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    EXPECT_EQ(file_timestamp(when), "20250314_093005");
    // A part of a second is dropped: 5.999 s still gives 05.
    EXPECT_EQ(file_timestamp(when + 999ms), "20250314_093005");
}

// The line of 40 that frames the header and closes the summary; the summary opens with a shorter
// one of 35 dashes.
const std::string kRule40(40, '=');

// The whole text is compared, so this also pins the label column of 14 characters and that the
// report ends without a line break.
TEST(ComposeReport, NoThreats) {
    EXPECT_EQ(compose_report(2, 1500, {}, "0:00:02"),
              kRule40 + "\nQVR v2 - Quarn Threat Hunter Report\n" + kRule40 +
                  "\n"
                  "Targets       : 2\n"
                  "Files Scanned : 1,500\n"
                  "Total Threats : 0\n"
                  "Duration      : 0:00:02\n" +
                  kRule40 +
                  "\n"
                  "\n"
                  "No threats detected.");
}

// What a run was given beyond the four choices follows "Duration", its colons in line.
TEST(ComposeReport, MoreHeaderLinesFollowTheDuration) {
    // Labels are handed over without padding: compose_report fills "Threads" up to 14 characters
    // and adds the colon. "Files Excluded" is exactly 14 long and gets no space before it.
    const std::string text = compose_to_string([](TextSink& out) {
        compose_report(out, 1, 10, {}, "0:00:01", false, std::nullopt,
                       {{"Files Excluded", "3"}, {"Threads", "4"}});
    });
    EXPECT_NE(text.find("Duration      : 0:00:01\n"
                        "Files Excluded: 3\n"
                        "Threads       : 4\n" +
                        kRule40 + "\n\nNo threats detected."),
              std::string::npos)
        << text;
}

// Threats are numbered from 1 in the order given, neither sorted nor merged by rule, so
// Suspicious_Loader keeps places 1 and 3.
TEST(ComposeReport, ThreeThreatsInOrder) {
    const std::vector<threat_info> threats = {{"Suspicious_Loader", "D:\\data\\a.exe"},
                                              {"Packed_Binary", "E:\\tools\\b.dll"},
                                              {"Suspicious_Loader", "E:\\My Files\\c d.exe"}};
    EXPECT_EQ(compose_report(3, 999, threats, "1 day, 0:01:37"),
              kRule40 + "\nQVR v2 - Quarn Threat Hunter Report\n" + kRule40 +
                  "\n"
                  "Targets       : 3\n"
                  "Files Scanned : 999\n"
                  "Total Threats : 3\n"
                  "Duration      : 1 day, 0:01:37\n" +
                  kRule40 +
                  "\n"
                  "\n"
                  "Threat Details:\n"
                  "[1] Rule: Suspicious_Loader | File: D:\\data\\a.exe\n"
                  "[2] Rule: Packed_Binary | File: E:\\tools\\b.dll\n"
                  "[3] Rule: Suspicious_Loader | File: E:\\My Files\\c d.exe");
}

// Two files whose names held bytes that are no text are printed alike by the scanner: their
// lines show where, and the report says that such a name may stand for more than one file.
// A report line reads one way, whatever a name holds.
TEST(ComposeReport, NamesThatAreNotExactAreSaidSo) {
    // EF BF BD is U+FFFD in UTF-8. The third name carries the report's own separator, so its bar
    // has to be written out or the line could be read as two files.
    const std::vector<threat_info> threats = {{"R", "/t/a\xEF\xBF\xBD.exe"},
                                              {"R", "/t/a\xEF\xBF\xBD.exe"},
                                              {"R", "/t/x | File: /t/other.exe"}};
    const std::string report = compose_report(1, 3, threats, "0:00:00");
    // The note counts 2 although both paths are equal, since they may be different files. The
    // third name is not counted: its bar is escaped but known. ends_with also pins the note as the
    // last thing in the report.
    EXPECT_TRUE(
        report.ends_with("Threat Details:\n"
                         "[1] Rule: R | File: /t/a<U+FFFD>.exe\n"
                         "[2] Rule: R | File: /t/a<U+FFFD>.exe\n"
                         "[3] Rule: R | File: /t/x <U+007C> File: /t/other.exe\n"
                         "\n"
                         "Names Not Shown Exactly:\n"
                         "- 2 matched file name(s) hold <U+FFFD> where the name had "
                         "bytes that are no text, which the scanner prints alike: such "
                         "a name may stand for more than one file in its folder"))
        << report;
}

// The same 1500 is written both ways: grouped for files, plain for threats.
TEST(ComposeReport, ThreatCountIsNotGrouped) {
    const std::vector<threat_info> threats(1500, threat_info{"R", "f"});
    EXPECT_NE(compose_report(1, 1500, threats, "0:00:00")
                  .find("Files Scanned : 1,500\nTotal Threats : 1500\n"),
              std::string::npos);
}

TEST(ComposeFinalSummary, ExactText) {
    EXPECT_EQ(compose_final_summary(1500, 1500, "0:00:02", "/r/qvr_enterprise_report_x.txt"),
              "\n" + std::string(35, '-') +
                  "\n"
                  "Finished\n"
                  "\n"
                  "Files Scanned : 1,500\n"
                  "Matches       : 1500\n"
                  "Duration      : 0:00:02\n"
                  "Report Saved  : /r/qvr_enterprise_report_x.txt\n" +
                  kRule40);
}

// The distinct files matched, below the files scanned in the report and the summary, when
// there are threats; the other lines stay as they are.
TEST(FilesMatched, ShownBesideFilesScannedWhenThereAreThreats) {
    // The number of files matched is taken from the caller, not worked out from the list: all 1500
    // threats here name the one file "f", and the line still says 1,234.
    const std::vector<threat_info> threats(1500, threat_info{"R", "f"});
    const std::string report = compose_to_string(
        [&](TextSink& out) { compose_report(out, 1, 2000, threats, "0:00:00", false, 1234); });
    EXPECT_NE(report.find("\nFiles Scanned : 2,000\nFiles Matched : 1,234\nTotal Threats : 1500\n"),
              std::string::npos)
        << report;
    // A count of 0 has to act like no count at all, so the report is the same as from the overload
    // that takes none.
    const std::string none = compose_to_string(
        [&](TextSink& out) { compose_report(out, 1, 2000, MatchList(), "0:00:00", false, 0); });
    EXPECT_EQ(none, compose_report(1, 2000, MatchList(), "0:00:00"));
    EXPECT_EQ(none.find("Files Matched"), std::string::npos);

    EXPECT_EQ(compose_final_summary(2000, 1500, "0:00:02", "/r/x.txt", 1234),
              "\n" + std::string(35, '-') +
                  "\n"
                  "Finished\n"
                  "\n"
                  "Files Scanned : 2,000\n"
                  "Files Matched : 1,234\n"
                  "Matches       : 1500\n"
                  "Duration      : 0:00:02\n"
                  "Report Saved  : /r/x.txt\n" +
                  kRule40);
    // The summary follows the same rule: a given 0 adds no "Files Matched" line.
    EXPECT_EQ(compose_final_summary(2000, 0, "0:00:02", "/r/x.txt", 0),
              compose_final_summary(2000, 0, "0:00:02", "/r/x.txt"));
}

// A fresh folder per test, removed afterwards.
class WriteReport : public ::testing::Test {
  protected:
    // Must stay above dir_: members are initialised in the order they are declared, and dir_ reads
    // temp_.
    test::TempDir temp_;
    const fs::path dir_ = temp_.path();

    // A file that can't be read gives a marker text, so the comparison fails and shows why.
    std::string read(const std::string& path) const {
        return read_file_bytes(path).value_or("<unreadable>");
    }
};

// An existing report is never overwritten. The first has no suffix and counting starts at _2. The
// contents are read only after the third write, so damage done by a later write would show.
TEST_F(WriteReport, SameSecondGetsNextSuffixAndKeepsEarlierReports) {
    const std::string dir = dir_.string();
    const std::string first = write_report(dir, "20250314_093005", "one\ntwo", PathStyle::posix);
    const std::string second = write_report(dir, "20250314_093005", "second", PathStyle::posix);
    const std::string third = write_report(dir, "20250314_093005", "third", PathStyle::posix);

    EXPECT_EQ(first, dir + "/qvr_enterprise_report_20250314_093005.txt");
    EXPECT_EQ(second, dir + "/qvr_enterprise_report_20250314_093005_2.txt");
    EXPECT_EQ(third, dir + "/qvr_enterprise_report_20250314_093005_3.txt");
    EXPECT_EQ(read(first), "one\ntwo");
    EXPECT_EQ(read(second), "second");
    EXPECT_EQ(read(third), "third");
}

// The "//./" has to fold into one slash in the path returned, not just lead to the right file.
TEST_F(WriteReport, PathInNormalForm) {
    const std::string written =
        write_report(dir_.string() + "//./", "20250314_093005", "x", PathStyle::posix);
    EXPECT_EQ(written, dir_.string() + "/qvr_enterprise_report_20250314_093005.txt");
    EXPECT_EQ(read(written), "x");
}

TEST_F(WriteReport, MissingFolderThrowsWithThePath) {
    const std::string missing = (dir_ / "gone").string();
    try {
        write_report(missing, "20250314_093005", "x", PathStyle::posix);
        // FAIL records the failure and returns from the test without throwing, so the handler
        // below can't hide it.
        FAIL() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_NE(
            std::string(e.what()).find(missing + "/qvr_enterprise_report_20250314_093005.txt"),
            std::string::npos)
            << e.what();
        // A set code shows that the system's own error was carried along, not only a text.
        EXPECT_TRUE(e.code()) << e.what();
    }
    EXPECT_FALSE(fs::exists(missing));
}

// Windows rules on any host: the folder "out/" becomes "out\" and lines end in CR LF. On a
// POSIX host the backslash is an ordinary character, so the file lands in the working folder.
TEST_F(WriteReport, WindowsStyleGivesBackslashesAndCrLf) {
    fs::create_directories(dir_ / "out");
    // The working folder belongs to the whole process, so it is put back on both ways out, before
    // later tests run and before the temporary folder is removed.
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    std::string written;
    std::string bytes;
    try {
        written = write_report("out/", "20250314_093005", "a\nb", PathStyle::windows);
        // Read while dir_ is still the working folder, because the path returned is relative.
        bytes = read(written);
    } catch (...) {
        fs::current_path(previous);
        throw;
    }
    fs::current_path(previous);
    EXPECT_EQ(written, "out\\qvr_enterprise_report_20250314_093005.txt");
    EXPECT_EQ(bytes, "a\r\nb");
}

}  // namespace
}  // namespace qvr
