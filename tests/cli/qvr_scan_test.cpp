// The qvr-scan program itself, run as a user runs it: its exit statuses against the scripted
// scanner and the real-engine stand-in, its last lines, its reports.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "child_reading.h"
#include "fake_yr_script.h"
#include "platform/child_process.h"
#include "platform/fs_path.h"
#include "platform/text_file.h"
#include "qvr_scan_run.h"
#include "temp_dir.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test::QvrScanRun;
using test::run_qvr_scan;

// What a case expects of the report written, if any.
enum class Report { none, completed, incomplete };

// One expected outcome, used by the table and by the single checks alike. matches is compared only
// where a report is expected. said owns nothing: it points at a literal, or at a joined string
// such as "Scanning " + hit, which lives until the check_run call it is written in has returned.
struct StatusCase {
    const char* name;
    int status;
    Report report;
    std::size_t matches;
    std::string_view said;  // a line the output (standard output and error) must hold
};

// Compares the exit status, then the output, then the report the run named. A failed ASSERT
// returns from this function alone, so the caller goes on to its next row or check; a caller that
// opens the report itself afterwards must first see that there is one.
void check_run(const StatusCase& c, const QvrScanRun& run) {
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    // With no report expected, the run must have named none, and the case's match count is not
    // looked at.
    if (c.report == Report::none) {
        EXPECT_TRUE(run.json_report.empty()) << run.output;
        return;
    }
    // Fatal, since the lines below open the file by this path and parse it.
    ASSERT_FALSE(run.json_report.empty()) << run.output;
    // The paths come last, and name the files written.
    EXPECT_TRUE(fs::is_regular_file(test::utf8_path(run.text_report)));
    std::ifstream in(test::utf8_path(run.json_report));
    const Json doc = Json::parse(in);
    EXPECT_EQ(doc["status"], c.report == Report::completed ? "completed" : "incomplete");
    EXPECT_EQ(doc["matches"].size(), c.matches);
}

// GoogleTest builds a new fixture for each test, so each has a folder, a rules file and a report
// path of its own. The report folder is only named here, not created.
class QvrScan : public ::testing::Test {
  protected:
    // Must stay first: members are initialised in the order they are declared, and the two below
    // already use the folder.
    test::TempDir dir;
    std::string rules = test::write_file(dir, "rules.yar", "rule X { condition: true }\n");
    std::string out = dir.file("reports");

    // Puts the targets last, after the options, in the order given: args({clean, hit}) ends in the
    // two script paths. Runs that use it within one test share a report folder, so a report is
    // found by the path its run gave, not by looking into the folder.
    std::vector<std::string> args(std::vector<std::string> targets) const {
        std::vector<std::string> a = {"--scanner", test::fake_yr_path(), "--rules",
                                      rules,       "--report-dir",       out};
        a.insert(a.end(), targets.begin(), targets.end());
        return a;
    }
};

TEST_F(QvrScan, EachOutcomeOfTheScriptedScannerHasItsStatus) {
    // Each target is itself a script that the fake scanner plays when told to scan it, so the
    // choice of targets decides what the scanner does. This one prints a line that is not a match.
    const std::string clean = test::write_fake_yr_script(dir, "clean", {"out [*] nothing"});
    const std::string hit = test::write_fake_yr_script(dir, "hit", {"out Evil_Rule /srv/x.exe"});
    // Writes to standard error and names no exit code, so the fake scanner ends with 0: the error
    // line alone must make the scan incomplete.
    const std::string erring =
        test::write_fake_yr_script(dir, "erring", {"err error: can not open /srv/y"});
    // The reverse: a failing exit code without a word of output.
    const std::string failing = test::write_fake_yr_script(dir, "failing", {"exit 1"});
    // A plain file, so that a folder asked for beneath it, file/reports, can't be made.
    const std::string not_a_folder = test::write_file(dir, "file", "x");
    const std::string bad_rules = test::write_file(dir, "bad.yar", "rule {");
    // Named after the rules file with .compile added: the script for the compiling of those rules.
    // The target in that case is the clean one, so the failure comes from the rules alone.
    test::write_fake_yr_script(dir, "bad.yar.compile", {"err error[E001]: syntax error", "exit 1"});

    struct Case {
        StatusCase expect;
        std::vector<std::string> args;
    };
    // Where outcomes mix, an incomplete scan outweighs a match: hit and erring together keep the
    // one match in the report, yet end with 2, not 1. The 64 and 74 rows must leave no report at
    // all. The --fast row names neither a scanner nor rules, and the complaint must still be about
    // the option.
    const std::vector<Case> cases = {
        {{"clean", 0, Report::completed, 0, "Matches.................. 0"}, args({clean})},
        {{"a match", 1, Report::completed, 1, "    Rule : Evil_Rule"}, args({clean, hit})},
        {{"scanner errors", 2, Report::incomplete, 1, "scanner error(s) on this target"},
         args({hit, erring})},
        {{"the scanner failed", 2, Report::incomplete, 0, "The scanner failed on this target"},
         args({failing})},
        // The report itself says so, not only qvr-scan's own line.
        {{"a target that does not exist", 2, Report::incomplete, 0,
          "qvr-scan: the target does not exist"},
         args({dir.file("gone")})},
        {{"rules that do not compile", 2, Report::incomplete, 0,
          "Loading Rules............. FAILED"},
         {"--scanner", test::fake_yr_path(), "--rules", bad_rules, "--report-dir", out, clean}},
        {{"unknown option", 64, Report::none, 0, "qvr-scan: unknown option: --fast"},
         {"--fast", clean}},
        {{"no target", 64, Report::none, 0, "Usage: qvr-scan"},
         {"--scanner", test::fake_yr_path(), "--rules", rules, "--report-dir", out}},
        {{"scanner missing", 64, Report::none, 0, "qvr-scan: the scanner does not exist"},
         {"--scanner", dir.file("no-yr"), "--rules", rules, "--report-dir", out, clean}},
        {{"rules missing", 64, Report::none, 0, "qvr-scan: the rules do not exist"},
         {"--scanner", test::fake_yr_path(), "--rules", dir.file("no.yar"), "--report-dir", out,
          clean}},
        {{"settings file unreadable", 64, Report::none, 0, "settings file can't be read"},
         {"--config", dir.file("none.json"), clean}},
        {{"report folder can't be made", 74, Report::none, 0,
          "qvr-scan: the report folder can't be created"},
         {"--scanner", test::fake_yr_path(), "--rules", rules, "--report-dir",
          not_a_folder + "/reports", clean}},
    };
    for (const Case& c : cases) {
        // Names the row in every failure below, those inside check_run included.
        SCOPED_TRACE(c.expect.name);
        check_run(c.expect, run_qvr_scan(c.args));
    }
}

// A report folder that exists but takes no file (the kernel's /proc, Z:\proc under Wine)
// is refused before anything is scanned, not after the whole scan.
TEST_F(QvrScan, AReportFolderThatCantBeWrittenIsRefusedBeforeTheScan) {
#ifdef _WIN32
    const std::string locked = "Z:\\proc";
#else
    const std::string locked = "/proc";
#endif
    std::error_code error;
    // The error_code form returns false instead of throwing when the path can't be looked up, so a
    // system without such a folder skips the test.
    if (!fs::is_directory(locked, error)) GTEST_SKIP() << "no " << locked << " here";
    // A target that matches, so the 74 expected below can't be confused with the 1 that a finished
    // scan of it would give.
    const std::string hit = test::write_fake_yr_script(dir, "hit", {"out Evil_Rule /srv/x.exe"});
    const QvrScanRun run = run_qvr_scan(
        {"--scanner", test::fake_yr_path(), "--rules", rules, "--report-dir", locked, hit});
    EXPECT_EQ(run.status, 74) << run.output;
    EXPECT_NE(run.output.find("qvr-scan: the report folder can't be written to: " + locked),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Scanning"), std::string::npos) << run.output;
}

TEST_F(QvrScan, TheSettingsFileGivesTheChoicesAndHelpAndVersionSayWhatTheyShould) {
    const std::string hit = test::write_fake_yr_script(dir, "hit", {"out Evil_Rule /srv/x.exe"});
    // The scanner, the rules, the target and the report folder come from this file alone: the run
    // below is given nothing but --config.
    const std::string settings = test::write_file(dir, "qvr_yara_x_config.json",
                                                  Json{{"yr_path", test::fake_yr_path()},
                                                       {"yara_path", rules},
                                                       {"targets", {hit}},
                                                       {"output_dir", out}}
                                                      .dump());
    check_run({"from the file", 1, Report::completed, 1, "Scanning " + hit},
              run_qvr_scan({"--config", settings}));
    // As Windows' editors and PowerShell write it: a UTF-8 or a UTF-16LE byte-order mark.
    const std::string ascii = Json{
        {"yr_path", test::fake_yr_path()},
        {"yara_path", rules},
        {"targets", {hit}},
        {"output_dir", out}}.dump(-1, ' ', true);
    std::string utf16le = "\xFF\xFE";
    // Little-endian puts the low byte first, so '{' becomes 7B 00. The zero is appended as a char,
    // because a "\0" literal would be taken as an empty string and add nothing.
    for (const char c : ascii) (utf16le += c) += '\0';
    // std::pair deduces both names as const char*, whatever their length, and both contents as
    // std::string, so the list has a single element type.
    for (const auto& [name, bytes] : {std::pair{"utf8-bom.json", "\xEF\xBB\xBF" + ascii},
                                      std::pair{"utf16le-bom.json", utf16le}}) {
        check_run({name, 1, Report::completed, 1, "Scanning " + hit},
                  run_qvr_scan({"--config", test::write_file(dir, name, bytes)}));
    }
    // Each reason a file gives nothing is told; a bad entry alone is left out and named.
    const std::string one_bad = test::write_file(dir, "one-bad.json",
                                                 Json{{"yr_path", test::fake_yr_path()},
                                                      {"yara_path", rules},
                                                      {"targets", Json::array({hit, 5})},
                                                      {"output_dir", out}}
                                                     .dump());
    check_run({"one bad entry", 1, Report::completed, 1,
               "qvr-scan: the settings file's entry targets[1]: not text was left out"},
              run_qvr_scan({"--config", one_bad}));
    const std::string invalid = test::write_file(dir, "invalid.json", "{\"yr_path\": ,}");
    // The last reason stops at the colon: the details that follow it are not pinned here.
    for (const auto& [file, reason] : {std::pair{dir.file("none.json"), "(it does not exist)"},
                                       std::pair{dir.str(), "(it is a folder)"},
                                       std::pair{invalid, "(it is not valid JSON: "}}) {
        SCOPED_TRACE(file);
        const QvrScanRun run = run_qvr_scan({"--config", file});
        EXPECT_EQ(run.status, 64);
        EXPECT_NE(run.output.find("the settings file can't be read: " + file + " " + reason),
                  std::string::npos)
            << run.output;
    }

    const QvrScanRun help = run_qvr_scan({"--help"});
    EXPECT_EQ(help.status, 0);
    // The blanks around each number keep it from being found inside other text, such as a version.
    // Status 3 is looked for in the help alone; no run in these tests ends with it.
    for (const char* status : {"   0  ", "   1  ", "   2  ", "   3  ", "  64  ", "  74  "})
        EXPECT_NE(help.output.find(status), std::string::npos) << status;
    const QvrScanRun version = run_qvr_scan({"--version"});
    EXPECT_EQ(version.status, 0);
    // Compared whole, so that nothing else may be printed, and with the platform's own line end.
    EXPECT_EQ(version.output, std::string("qvr-scan ") + QVR_PROJECT_VERSION +
                                  " (QVR v2 - Quarn Threat Hunter)" + std::string(test::kNewline));
}

// Names in any script, whatever the system's code page: on Windows they come as UTF-16 on
// the command line, and Cyrillic or an emoji is outside every ANSI code page (José is in
// 1252 but is no UTF-8 there). The scanner, the rules, the targets and the report folder all
// live under such a folder.
TEST_F(QvrScan, NamesInAnyScriptReachTheScannerAndTheReports) {
    for (const char* name : {"Жук", "😀", "José"}) {
        SCOPED_TRACE(name);
        // to_fs_path takes the name as UTF-8. A path built straight from a narrow string would be
        // read in the system's code page on Windows.
        const fs::path root = dir.path() / to_fs_path(name);
        fs::create_directories(root / "scanner");
        fs::create_directories(root / "rules");
        fs::create_directories(root / "target");
        // The copy keeps its file name, and with it any extension the system needs to run it.
        const fs::path scanner = root / "scanner" / to_fs_path(test::fake_yr_path()).filename();
        fs::copy_file(to_fs_path(test::fake_yr_path()), scanner);
        const std::string rules_file = to_utf8(root / "rules" / "rules.yar");
        // The unnamed stream is closed at the end of the statement, so the file is complete before
        // the scanner starts. The target script below relies on the same.
        std::ofstream(root / "rules" / "rules.yar") << "rule X { condition: true }\n";
        const std::string folder = to_utf8(root / "target");
        const std::string hit = to_utf8(root / "target" / "hit");
        // The script reports a match in a file called by the name itself, so the name also has to
        // survive the scanner's output on its way into the report.
        std::ofstream(root / "target" / "hit") << "out Evil_Rule " << name << "\n";
        const std::string reports = to_utf8(root / "reports");

        // The folder and the script inside it are both targets. Only the one passed as a file is
        // played, so the report holds one match, not two.
        const QvrScanRun run = run_qvr_scan({"--scanner", to_utf8(scanner), "--rules", rules_file,
                                             "--report-dir", reports, folder, hit});
        ASSERT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("Scanning " + folder), std::string::npos) << run.output;
        // rfind from position 0 can only match at the very start: the report's path must begin
        // with the folder asked for.
        EXPECT_EQ(run.json_report.rfind(reports, 0), 0u) << run.json_report;
        std::ifstream in(to_fs_path(run.json_report));
        const Json doc = Json::parse(in);
        EXPECT_EQ(doc["scanner"]["path"], to_utf8(scanner));
        EXPECT_EQ(doc["rules"]["path"], rules_file);
        ASSERT_EQ(doc["targets"].size(), 2u);
        EXPECT_EQ(doc["targets"][0]["path"], folder);
        EXPECT_EQ(doc["targets"][0]["files_scanned"], 1);  // the script file in it
        EXPECT_EQ(doc["targets"][1]["path"], hit);
        ASSERT_EQ(doc["matches"].size(), 1u);
        EXPECT_EQ(doc["matches"][0]["file"], name);  // the scanner read the script
    }
}

// --no-strings: the scanner is not asked for the matched strings, and neither report shows
// any; without it they are asked for and listed.
TEST_F(QvrScan, NoStringsAsksTheScannerForNoneAndTheReportsShowNone) {
    // A copy in the test's own folder, so that a .version script can lie beside it without
    // changing what the shared program answers in other tests.
    const fs::path yr = dir.path() / to_fs_path(test::fake_yr_path()).filename();
    fs::copy_file(to_fs_path(test::fake_yr_path()), yr);
    test::write_file(dir, to_utf8(yr.filename()) + ".version", "out yara-x-cli 1.5.0\n");
    for (const bool no_strings : {false, true}) {
        SCOPED_TRACE(no_strings ? "--no-strings" : "strings");
        // Each round has files of its own, so the second can't read arguments or a report left by
        // the first.
        const std::string got_args = dir.file(no_strings ? "args_without" : "args_with");
        // The script writes the arguments it was started with to got_args, one to a line, and then
        // reports one match without any strings.
        const std::string target = test::write_file(dir, no_strings ? "t_without" : "t_with",
                                                    "args " + got_args + "\nhit Evil /t/a.exe\n");
        std::vector<std::string> a = {
            "--scanner", to_utf8(yr),    "--rules",
            rules,       "--report-dir", dir.file(no_strings ? "out_without" : "out_with")};
        if (no_strings) a.push_back("--no-strings");
        a.push_back(target);
        const QvrScanRun run = run_qvr_scan(a);
        ASSERT_EQ(run.status, 1) << run.output;
        const std::string argv = read_file_bytes(got_args).value_or("");
        // The line break in front ties the search to the start of an argument.
        EXPECT_EQ(argv.find("\n--print-strings") != std::string::npos, !no_strings) << argv;
        std::ifstream in(to_fs_path(run.json_report));
        const Json doc = Json::parse(in);
        EXPECT_EQ(doc["channel"], "ndjson");
        ASSERT_EQ(doc["matches"].size(), 1u);
        EXPECT_EQ(doc["matches"][0]["namespace"], "default");
        // The two values differ in meaning: null says the strings were not asked for, an empty
        // list that they were and the match came with none.
        EXPECT_EQ(doc["matches"][0]["strings"], no_strings ? Json(nullptr) : Json::array());
    }
}

// The real YARA-X engine behind yr's command line: the same statuses from a real scan.
TEST_F(QvrScan, TheRealEngineStandInGivesTheSameStatuses) {
    if (std::string_view(YR_YARAX_PATH).empty())
        GTEST_SKIP() << "node is not installed, so the YARA-X stand-in for yr can't run";
    const std::string marker = test::write_file(
        dir, "marker.yar", "rule Marker { strings: $m = \"QVRMARK\" condition: $m }\n");
    // Well formed, but its condition names something that is not defined, so the rule fails when
    // compiled.
    const std::string broken =
        test::write_file(dir, "broken.yar", "rule Broken { condition: nope }\n");
    fs::create_directories(dir.path() / "clean");
    test::write_file(dir, "clean/a.txt", "nothing here");
    fs::create_directories(dir.path() / "hit");
    test::write_file(dir, "hit/b.bin", "xx QVRMARK xx");
    // Like args(), but with the real engine as the scanner and the rules file chosen by each call.
    const auto yrx = [&](const std::string& rule_file, std::vector<std::string> targets) {
        std::vector<std::string> a = {"--scanner", YR_YARAX_PATH,  "--rules",
                                      rule_file,   "--report-dir", out};
        a.insert(a.end(), targets.begin(), targets.end());
        return run_qvr_scan(a);
    };
    check_run({"clean", 0, Report::completed, 0, "Files.................... 1"},
              yrx(marker, {dir.file("clean")}));
    check_run({"a match", 1, Report::completed, 1, "    Rule : Marker"},
              yrx(marker, {dir.file("clean"), dir.file("hit")}));
    const QvrScanRun gone = yrx(marker, {dir.file("gone")});
    check_run({"a target that does not exist", 2, Report::incomplete, 0, "error: can't open"},
              gone);
    // check_run's ASSERT doesn't stop this test, so without this guard a run that wrote no report
    // would have an empty path opened and parsed.
    if (!gone.json_report.empty()) {
        std::ifstream in(test::utf8_path(gone.json_report));
        EXPECT_EQ(Json::parse(in)["targets"][0]["status"], "missing");
        // A target that was never read must not be shown as done.
        EXPECT_EQ(gone.output.find("100%"), std::string::npos) << gone.output;
    }
    // A line break in a target (an inventory value, say) would split each of the scanner's
    // lines about it, and the tail of its error line read as a match: not scanned, and said.
    const QvrScanRun broken_line =
        yrx(marker, {dir.file("gone") + "\nJSON Report   : " + dir.file("hit/b.bin")});
    // What follows the line break looks like a line of the program's own output and names a file
    // that does hold the marker. No match may come of it.
    check_run(
        {"a target holding a line break", 2, Report::incomplete, 0, "its name holds a line break"},
        broken_line);
    if (!broken_line.text_report.empty()) {
        std::ifstream in(test::utf8_path(broken_line.text_report), std::ios::binary);
        // The empty braces are the end-of-stream iterator. The outer braces keep the line from
        // being read as a function declaration.
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        // The report spells the line break out as <U+000A>, which keeps the whole name on one
        // line.
        EXPECT_NE(text.find("/gone<U+000A>JSON Report   : "), std::string::npos) << text;
    }
    // Files elsewhere that only bear our names are threats like any other.
    for (const char* name :
         {"qvr_enterprise_report_20240502_031500.txt", ".config/qvr_yara_x_config.json",
          ".cache/.qvr-0badc0de-31337-1.tmp", "Desktop/qvr_yara_x_config.json.bad"}) {
        // Some of the names bring folders of their own, such as .config, which must exist before
        // the file is written.
        fs::create_directories((dir.path() / "share" / name).parent_path());
        test::write_file(dir, std::string("share/") + name, "QVRMARK");
    }
    // Four files, four matches: leaving out a single one because of its name would lower the
    // count.
    check_run({"look-alikes of our files", 1, Report::completed, 4, "    Rule : Marker"},
              yrx(marker, {dir.file("share")}));
    // The folder holds the marker file, yet without compiled rules there is nothing to match it,
    // so the count stays 0.
    check_run({"rules that do not compile", 2, Report::incomplete, 0,
               "Loading Rules............. FAILED"},
              yrx(broken, {dir.file("hit")}));
}

}  // namespace
}  // namespace qvr
