// The checks Start makes, shared by the window and qvr-scan: the first failing one, and the
// report folder made when all pass.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "fake_yr_script.h"
#include "scan/start_checks.h"
#include "temp_dir.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;

// The rows fix the order of the checks. Rows with several faults show it: with everything empty,
// the missing scanner is reported, and with neither target nor report folder, the missing target
// is.
TEST(StartChecks, TheFirstFailingCheckIsTheOneReported) {
    test::TempDir dir;
    // One plain file serves as scanner and as rules: without options set, these checks don't need
    // a scanner that runs.
    const std::string file = test::write_file(dir, "yr", "x");
    const std::string folder = dir.str();
    const std::string gone = dir.file("gone");
    const std::string program = test::write_file(dir, "yr.exe", "x");
    // The capitals show that the extension is compared without regard to case.
    const std::string batch = test::write_file(dir, "run.BAT", "x");
    // Starting a name without extension on Windows may pick up scanner.cmd beside it, so the pair
    // is refused there although the file named exists.
    const std::string bare = test::write_file(dir, "scanner", "x");
    test::write_file(dir, "scanner.cmd", "x");
    constexpr PathStyle win = PathStyle::windows;
    constexpr PathStyle posix = PathStyle::posix;
    struct Case {
        const char* name;
        ScanConfig cfg;
        std::optional<StartProblem> problem;
        // Rows that don't depend on Windows' rules leave this out and use the host's style. The
        // others name a style, so the batch-file rules are tested on any platform.
        PathStyle style = native_path_style();
    };
    // The configuration reads scanner, rules, targets, report folder. A target is not checked for
    // existence, only that there is one.
    const Case cases[] = {
        {"all empty", {}, StartProblem::scanner_missing},
        {"scanner gone", {gone, file, {"t"}, folder}, StartProblem::scanner_missing},
        {"rules gone", {file, gone, {"t"}, folder}, StartProblem::rules_missing},
        {"a folder as scanner", {folder, "", {"t"}, folder}, StartProblem::scanner_folder},
        {"no target", {file, folder, {}, ""}, StartProblem::no_target},
        {"no report folder", {file, folder, {"t"}, ""}, StartProblem::no_report_folder},
        {"report folder under a file",
         {file, file, {"t"}, file + "/reports"},
         StartProblem::report_folder_unusable},
        {"a report folder that is a file",
         {file, file, {"t"}, file},
         StartProblem::report_folder_unusable},
        {"a missing target passes", {file, file, {gone}, folder}, std::nullopt},
        {"a batch-file scanner, on Windows",
         {batch, file, {"t"}, folder},
         StartProblem::scanner_batch_file,
         win},
        {"a batch-file scanner comes before missing rules",
         {batch, gone, {}, ""},
         StartProblem::scanner_batch_file,
         win},
        {"a scanner without extension beside a batch file of its name, on Windows",
         {bare, file, {"t"}, folder},
         StartProblem::scanner_batch_file,
         win},
        {"a missing batch-file scanner is missing first",
         {dir.file("gone.cmd"), file, {"t"}, folder},
         StartProblem::scanner_missing,
         win},
        {"a program passes on Windows", {program, file, {"t"}, folder}, std::nullopt, win},
        {"the same names are programs elsewhere",
         {batch, file, {"t"}, folder},
         std::nullopt,
         posix},
        {"no batch files elsewhere", {bare, file, {"t"}, folder}, std::nullopt, posix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<StartRefusal> got = check_start(c.cfg, c.style);
        // After this, got and c.problem either both hold a value or both don't, so *c.problem can
        // be read once got is known to be set.
        ASSERT_EQ(got.has_value(), c.problem.has_value());
        if (!got) continue;
        EXPECT_EQ(got->problem, *c.problem);
        // Only the folder's refusal carries the system's reason.
        EXPECT_EQ(bool(got->error), *c.problem == StartProblem::report_folder_unusable);
        EXPECT_FALSE(start_problem_text(got->problem).empty());
    }
}

// A folder that exists but where no file can be created, even by root: the kernel's own
// /proc (Wine shows it as Z:\proc). Empty where there is none.
std::string unwritable_folder() {
#ifdef _WIN32
    const char* candidate = "Z:\\proc";
#else
    const char* candidate = "/proc";
#endif
    // The overload with an error code doesn't throw. A folder that is missing or can't be looked
    // at gives "", and the caller then leaves its case out.
    std::error_code error;
    return fs::is_directory(candidate, error) ? candidate : "";
}

// A drive letter this computer does not have ("" when it has all of them).
std::string missing_drive() {
    // Only Q to Y are tried, and the first one missing is returned. On posix "Q:\" is just a
    // relative file name that doesn't exist, so the case built on it runs there too.
    for (char letter = 'Q'; letter <= 'Y'; ++letter) {
        const std::string root = std::string(1, letter) + ":\\";
        std::error_code error;
        if (!fs::exists(root, error)) return root;
    }
    return "";
}

// The report folder's own checks, Windows' naming rules given as the style: refused before
// the scan, each with its own reason, rather than found out when the report is written.
TEST(StartChecks, AReportFolderThatCantTakeTheReportsIsRefusedWithItsReason) {
    test::TempDir dir;
    const std::string file = test::write_file(dir, "yr", "x");
    const std::string folder = dir.str();
    struct Case {
        const char* name;
        std::string output_dir;
        PathStyle style;
        std::optional<StartProblem> problem;
    };
    // A vector and not an array, because the cases added below depend on what the host offers.
    // "rep./sub" shows that every part of the path is checked, not just the last; "." and ".." end
    // in a dot too but are let through.
    std::vector<Case> cases = {
        {"a trailing space", dir.file("rep "), PathStyle::windows,
         StartProblem::report_folder_name_trailing},
        {"a trailing dot higher up", dir.file("rep./sub"), PathStyle::windows,
         StartProblem::report_folder_name_trailing},
        {"dot segments are no names", folder + "/./sub/..", PathStyle::windows, std::nullopt},
    };
    // Posix only, because a passing check really makes this folder, and on Windows its name could
    // not be kept as given.
    if (native_path_style() == PathStyle::posix)
        cases.push_back(
            {"kept as given on posix", dir.file("rep. "), PathStyle::posix, std::nullopt});
    if (const std::string drive = missing_drive(); !drive.empty()) {
        // The root already ends in a backslash, so this gives a path such as Q:\reports.
        cases.push_back({"a drive that is not there", drive + "reports", PathStyle::windows,
                         StartProblem::report_folder_no_drive});
    }
    if (const std::string locked = unwritable_folder(); !locked.empty()) {
        cases.push_back({"no file can be created in it", locked, native_path_style(),
                         StartProblem::report_folder_not_writable});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<StartRefusal> got =
            check_start({file, file, {"t"}, c.output_dir}, c.style);
        ASSERT_EQ(got.has_value(), c.problem.has_value()) << c.output_dir;
        if (!got) continue;
        EXPECT_EQ(got->problem, *c.problem);
        // Here the system's reason comes from trying to create a file. The refusals for a name or
        // a missing drive are decided without such an attempt and carry none.
        EXPECT_EQ(bool(got->error), *c.problem == StartProblem::report_folder_not_writable);
        EXPECT_FALSE(start_problem_text(got->problem).empty());
    }
    // The probe leaves nothing behind in a folder that passed.
    EXPECT_EQ(check_start({file, file, {"t"}, dir.file("clean")}), std::nullopt);
    // The folder did not exist before: check_start made it, so anything found in it would be left
    // over from the check itself.
    EXPECT_TRUE(fs::is_empty(fs::path(dir.file("clean"))));
}

TEST(StartChecks, AllPassingMakesTheReportFolderWithItsParents) {
    test::TempDir dir;
    const std::string file = test::write_file(dir, "yr", "x");
    // None of the three levels exists yet, so making only the last one would fail.
    const std::string out = dir.file("a/b/reports");
    EXPECT_EQ(check_start({file, file, {"t"}, out}), std::nullopt);
    EXPECT_TRUE(fs::is_directory(fs::path(out)));
}

}  // namespace
}  // namespace qvr

namespace qvr {
namespace {

// A copy of fake_yr whose `--version` answers `line`.
std::string scanner_answering(const test::TempDir& dir, const std::string& line) {
    const fs::path original = test::fake_yr_path();
    // The copy keeps the original's file name, and the answer file is that whole name, extension
    // included, with .version added. The two have to stay side by side and match.
    const fs::path copy = dir.path() / original.filename();
    fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
    test::write_file(dir, original.filename().string() + ".version", "out " + line + "\n");
    return copy.string();
}

// Options are refused at Start, naming the option: a bad value before the report folder is
// touched, an option the scanner's version lacks with the version it needs.
TEST(StartChecks, AnOptionThatCantBeUsedIsRefusedBeforeTheScan) {
    test::TempDir dir;
    const std::string rules = test::write_file(dir, "r.yar", "rule a { condition: true }");
    const std::string reports = dir.file("reports");
    struct Case {
        const char* name;
        const char* version;
        // A function pointer, applied to the options after the configuration is built, so a row
        // names only the option it sets.
        void (*set)(ScanOptions&);
        std::optional<StartProblem> problem;
        const char* detail;
    };
    // The size row uses a scanner new enough for the option, so only the value can be the reason.
    // "fake_yr 1.0" doesn't parse as a version, so even --ignore-invalid-rules passes. The row
    // with a full message pins its wording, both versions included.
    const Case cases[] = {
        {"a size of 0", "yara-x-cli 1.20.0", [](ScanOptions& o) { o.skip_larger = 0; },
         StartProblem::options_invalid, "size limit is 0 bytes"},
        {"--cpu-limit on 1.17", "yara-x-cli 1.17.0", [](ScanOptions& o) { o.cpu_limit = 50; },
         StartProblem::options_need_newer_scanner,
         "The scanner is yara-x-cli 1.17.0, which does not know --cpu-limit: that option needs "
         "yara-x-cli 1.18.0 or later. Update yr, or turn the option off."},
        {"--cpu-limit on 1.18", "yara-x-cli 1.18.0", [](ScanOptions& o) { o.cpu_limit = 50; },
         std::nullopt, ""},
        {"a scanner of no known version", "fake_yr 1.0",
         [](ScanOptions& o) { o.ignore_invalid_rules = true; }, std::nullopt, ""},
        {"no options, an old scanner", "yara-x-cli 0.1.0", [](ScanOptions&) {}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case keeps one case's scanner and version answer from reaching the
        // next.
        test::TempDir scanner_dir;
        ScanConfig cfg{scanner_answering(scanner_dir, c.version), rules, {"t"}, reports, {}};
        c.set(cfg.options);
        const std::optional<StartRefusal> got = check_start(cfg);
        // Prints the refusal's detail when a case that should pass was refused.
        ASSERT_EQ(got.has_value(), c.problem.has_value()) << (got ? got->detail : "");
        if (!got) continue;
        EXPECT_EQ(got->problem, *c.problem);
        EXPECT_NE(got->detail.find(c.detail), std::string::npos) << got->detail;
        if (got->problem == StartProblem::options_invalid) {
            // All cases share the reports folder, and a case that passes makes it. The
            // options_invalid row therefore has to stand before every passing row, or the folder
            // would already exist here.
            EXPECT_FALSE(fs::exists(reports)) << "the report folder was made for a refused Start";
        }
    }
}

}  // namespace
}  // namespace qvr
