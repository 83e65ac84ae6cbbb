// qvr-scan's command line, its exit statuses and when it colours.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/exit_status.h"
#include "cli/line_printer.h"
#include "config_files.h"
#include "settings/config_store.h"
#include "temp_dir.h"

namespace qvr::cli {
namespace {

using Action = CliRequest::Action;

// One command line and what must come of it. Rows for help and version leave both the config and
// the error unchecked.
struct ParseCase {
    const char* name;
    std::vector<std::string> args;
    Action action;
    ScanConfig config;  // for Action::scan
    const char* error;  // for Action::usage_error
};

TEST(CliOptions, ArgumentsGiveTheFourChoicesOrOneReason) {
    // The braces of a ScanConfig fill scanner, rules, targets and report folder in that order, so
    // reordering its fields would quietly change these rows. Arguments are judged from left to
    // right: "--bogus" before "--help" gives the error, not the help. An option that needs a value
    // takes the next argument even if it begins with a dash, so "--scanner -yr" names the scanner
    // "-yr".
    const ParseCase cases[] = {
        {"all four",
         {"--scanner", "/yr", "--rules", "/r.yar", "--report-dir", "/out", "/a", "/b"},
         Action::scan,
         {"/yr", "/r.yar", {"/a", "/b"}, "/out"},
         ""},
        {"name=value and targets anywhere",
         {"/a", "--scanner=/yr", "--rules=/r", "/b", "--report-dir=/o"},
         Action::scan,
         {"/yr", "/r", {"/a", "/b"}, "/o"},
         ""},
        {"after -- a dash is a target",
         {"--scanner", "/yr", "--rules", "/r", "--report-dir", "/o", "--", "-x", "--help"},
         Action::scan,
         {"/yr", "/r", {"-x", "--help"}, "/o"},
         ""},
        {"a value may begin with a dash",
         {"--scanner", "-yr", "--rules", "/r", "--report-dir", "/o", "/t"},
         Action::scan,
         {"-yr", "/r", {"/t"}, "/o"},
         ""},
        {"options are read in order",
         {"--bogus", "--help"},
         Action::usage_error,
         {},
         "unknown option: --bogus"},
        {"help", {"-h"}, Action::help, {}, ""},
        {"help as Windows asks for it", {"/t", "/?"}, Action::help, {}, ""},
        {"after -- /? is a target",
         {"--scanner", "/yr", "--rules", "/r", "--report-dir", "/o", "--", "/?"},
         Action::scan,
         {"/yr", "/r", {"/?"}, "/o"},
         ""},
        {"version", {"--version"}, Action::version, {}, ""},
        {"unknown option",
         {"--scaner", "/yr"},
         Action::usage_error,
         {},
         "unknown option: --scaner"},
        {"value missing", {"/t", "--rules"}, Action::usage_error, {}, "--rules needs a value"},
        {"no scanner",
         {"--rules", "/r", "--report-dir", "/o", "/t"},
         Action::usage_error,
         {},
         "no scanner: give --scanner PATH"},
        {"no rules",
         {"--scanner", "/yr", "--report-dir", "/o", "/t"},
         Action::usage_error,
         {},
         "no rules: give --rules PATH"},
        {"no report folder",
         {"--scanner", "/yr", "--rules", "/r", "/t"},
         Action::usage_error,
         {},
         "no report folder: give --report-dir DIR"},
        {"no target",
         {"--scanner", "/yr", "--rules", "/r", "--report-dir", "/o"},
         Action::usage_error,
         {},
         "no target: name at least one TARGET"},
        {"empty value counts as missing",
         {"--scanner=", "--rules", "/r", "--report-dir", "/o", "/t"},
         Action::usage_error,
         {},
         "no scanner: give --scanner PATH"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRequest got = parse_arguments(c.args);
        EXPECT_EQ(got.action, c.action);
        // Compared for scans alone; the {} in other rows is a filler, not an expectation.
        if (c.action == Action::scan) {
            EXPECT_EQ(got.config, c.config);
        }
        if (c.action == Action::usage_error) {
            EXPECT_EQ(got.error, c.error);
        }
    }
}

// --no-strings anywhere among the options; after "--" it is a target like any other.
TEST(CliOptions, NoStringsIsAFlagBeforeTheTargetsOnly) {
    const std::vector<std::string> base = {"--scanner", "/yr",          "--rules",
                                           "/r",        "--report-dir", "/o"};
    // Copies the base anew for each call, so no call sees another's arguments. The base names no
    // target, so the tail has to bring one for the result to be a scan.
    const auto parse = [&](std::vector<std::string> tail) {
        std::vector<std::string> args = base;
        args.insert(args.end(), tail.begin(), tail.end());
        return parse_arguments(args);
    };
    // Without the flag, strings are on.
    EXPECT_TRUE(parse({"/t"}).with_strings);
    const CliRequest flag = parse({"/t", "--no-strings"});
    EXPECT_EQ(flag.action, Action::scan);
    EXPECT_FALSE(flag.with_strings);
    // The flag must not end up among the targets, though it follows one.
    EXPECT_EQ(flag.config.targets, (std::vector<std::string>{"/t"}));
    // After "--" the same word leaves with_strings on and becomes the sole target.
    const CliRequest target = parse({"--", "--no-strings"});
    EXPECT_TRUE(target.with_strings);
    EXPECT_EQ(target.config.targets, (std::vector<std::string>{"--no-strings"}));
    // With a value attached the flag is not recognised at all, unlike --path-as-namespace=yes,
    // which is answered with "takes no value".
    EXPECT_EQ(parse({"--no-strings=1", "/t"}).error, "unknown option: --no-strings=1");
}

TEST(CliOptions, TheSettingsFileIsLaidUnderTheCommandLine) {
    test::TempDir dir;
    const std::string file = dir.file("qvr_yara_x_config.json");
    const ScanConfig saved{"/file/yr", "/file/rules", {"/file/t1", "/file/t2"}, "/file/out"};
    // write_config gives an empty text on success. The checks below read this file, so there is no
    // point in going on without it.
    ASSERT_EQ(test::write_config(file, saved), "");

    // The file alone can make a complete request, targets included.
    EXPECT_EQ(parse_arguments({"--config", file}).config, saved);
    // Precedence goes field by field: scanner and report folder stay the file's, the rules become
    // /cli/rules. Targets are replaced as a whole list, so /file/t1 and /file/t2 are gone rather
    // than joined by /cli/t.
    const CliRequest mixed = parse_arguments({"--config", file, "--rules", "/cli/rules", "/cli/t"});
    EXPECT_EQ(mixed.action, Action::scan);
    EXPECT_EQ(mixed.config, (ScanConfig{"/file/yr", "/cli/rules", {"/cli/t"}, "/file/out"}));

    // A settings file that was named but does not exist is an error with its path and reason, not
    // a silent fall back to defaults.
    const CliRequest missing = parse_arguments({"--config", dir.file("none.json")});
    EXPECT_EQ(missing.action, Action::usage_error);
    EXPECT_EQ(missing.error,
              "the settings file can't be read: " + dir.file("none.json") + " (it does not exist)");
    const std::string broken = test::write_file(dir, "broken.json", "{ not json");
    // Rules, report folder and target are missing here as well, yet the reason given is the
    // unreadable file: it comes before the checks for missing choices.
    const CliRequest invalid = parse_arguments({"--config", broken, "--scanner", "/yr"});
    EXPECT_EQ(invalid.action, Action::usage_error);
    // Compares the beginning alone, because the rest of the message is the detail of the JSON
    // error.
    EXPECT_TRUE(invalid.error.starts_with("the settings file can't be read: " + broken +
                                          " (it is not valid JSON: "))
        << invalid.error;
}

// The scan options as yr names them, each laid into the record, or one reason.
TEST(CliOptions, ScanOptionsAreNamedAsYrNamesThem) {
    // Complete with a target already, so each row's options come after "/t" and an error can't
    // stem from a missing choice.
    const std::vector<std::string> base = {"--scanner",    "/yr", "--rules", "/r",
                                           "--report-dir", "/o",  "/t"};
    using Type = ExternalVariable::Type;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        ScanOptions options;
        const char* error;  // empty for a scan
    };
    // What the row "every option" must produce. The defines show how a type is chosen from the
    // value's form: "a b" in quotes is a text and loses its quotes, 1 is an integer, 0.5 is a
    // number.
    ScanOptions every;
    every.exclusions = {"**/dist-packages/**", "*.iso"};
    every.skip_larger = 52428800;
    every.timeout_seconds = 600;
    every.threads = 4;
    every.cpu_limit = 50;
    every.path_as_namespace = true;
    every.defines = {
        {"filename", Type::text, "a b"}, {"n", Type::integer, "1"}, {"x", Type::number, "0.5"}};
    every.ignore_invalid_rules = true;
    every.disabled_warnings = {"slow_pattern", "invariant_expr"};
    every.relaxed_re_syntax = true;
    // The switch without a value is stored as the single entry "all".
    ScanOptions all_warnings;
    all_warnings.disabled_warnings = {"all"};
    // The first row mixes the spellings: value as the next argument, after '=', and joined to the
    // short form as in -dn=1. In --define=x=0.5 the first '=' ends the option's name and the
    // second belongs to the definition. 99999999999999999999 is above the largest 64-bit value,
    // 18446744073709551615, and must be refused rather than wrap around to a small timeout.
    const Case cases[] = {
        {"every option",
         {"--exclude", "**/dist-packages/**", "--exclude=*.iso", "--skip-larger", "52428800",
          "--timeout=600", "--threads", "4", "--cpu-limit", "50", "--path-as-namespace", "-d",
          "filename=\"a b\"", "-dn=1", "--define=x=0.5", "--ignore-invalid-rules",
          "--disable-warnings=slow_pattern,invariant_expr", "--relaxed-re-syntax"},
         every,
         ""},
        {"--disable-warnings alone silences all", {"--disable-warnings"}, all_warnings, ""},
        {"a number that is none",
         {"--skip-larger", "50MB"},
         {},
         "--skip-larger takes a whole number, not '50MB'"},
        {"a negative number", {"--threads", "-1"}, {}, "--threads takes a whole number, not '-1'"},
        {"a number past any limit",
         {"--timeout", "99999999999999999999"},
         {},
         "--timeout takes a whole number, not '99999999999999999999'"},
        {"a text unquoted, as yr refuses it",
         {"-d", "filename=a.exe"},
         {},
         "-d/--define filename: 'a.exe' is no value: a text is quoted (filename=\"a.exe\"), or "
         "give a number, true or false"},
        {"a switch with a value",
         {"--path-as-namespace=yes"},
         {},
         "--path-as-namespace takes no value"},
        {"a value missing", {"--exclude"}, {}, "--exclude needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = base;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRequest got = parse_arguments(args);
        // An empty error text marks a row that must scan.
        if (*c.error == '\0') {
            ASSERT_EQ(got.action, Action::scan) << got.error;
            // Compares the whole record, so an option that also disturbs another field fails too.
            EXPECT_EQ(got.config.options, c.options);
        } else {
            EXPECT_EQ(got.action, Action::usage_error);
            EXPECT_EQ(got.error, c.error);
        }
    }
}

// Options from --config, and the command line's over them: a value replaces, a list given
// replaces the file's list, a switch turns its option on.
TEST(CliOptions, TheSettingsFilesOptionsLieUnderTheCommandLines) {
    test::TempDir dir;
    const std::string file = dir.file("qvr_yara_x_config.json");
    ScanConfig saved{"/yr", "/rules", {"/t"}, "/out", {}};
    saved.options.exclusions = {"*.iso"};
    saved.options.threads = 2;
    saved.options.skip_larger = 100;
    ASSERT_EQ(test::write_config(file, saved), "");
    // Written and read back, the options come through unchanged, along with the four choices.
    EXPECT_EQ(parse_arguments({"--config", file}).config, saved);

    // One option of each kind: threads goes from 2 to 8, the list {"*.iso"} becomes {"*.vmdk"}
    // instead of holding both, and the switch turns on.
    const CliRequest mixed = parse_arguments(
        {"--config", file, "--threads", "8", "--exclude", "*.vmdk", "--relaxed-re-syntax"});
    ASSERT_EQ(mixed.action, Action::scan) << mixed.error;
    // Starts from the saved options, so skip_larger is expected to stay at 100, as the command
    // line doesn't mention it.
    ScanOptions expected = saved.options;
    expected.threads = 8;
    expected.exclusions = {"*.vmdk"};
    expected.relaxed_re_syntax = true;
    EXPECT_EQ(mixed.config.options, expected);
}

// --rescan: the report's hit files are the targets; with TARGETs, or a report that gives
// none, nothing is scanned.
TEST(CliOptions, RescanTakesTheTargetsFromTheReportsHits) {
    test::TempDir dir;
    // /d/a.exe is listed twice on purpose: a file with several hits is to be scanned once.
    const std::string report = test::write_file(
        dir, "r.json",
        R"({"matches": [{"file": "/d/a.exe"}, {"file": "/d/b"}, {"file": "/d/a.exe"}]})");
    const std::vector<std::string> base = {"--scanner", "/yr",          "--rules",
                                           "/r",        "--report-dir", "/o"};
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--rescan", report});
    const CliRequest got = parse_arguments(args);
    ASSERT_EQ(got.action, Action::scan) << got.error;
    // Duplicates are dropped and the order of first appearance is kept, so three hits give two
    // targets. The notice below counts the files, not the hits.
    EXPECT_EQ(got.config.targets, (std::vector<std::string>{"/d/a.exe", "/d/b"}));
    EXPECT_EQ(got.notices,
              std::vector<std::string>{"re-scanning the 2 files of the hits in " + report});

    // args still holds --rescan, so this one addition makes the two sources of targets clash.
    args.push_back("/t");
    EXPECT_EQ(parse_arguments(args).error,
              "--rescan scans the files of the report's hits: give no TARGET");
    const std::string none = test::write_file(dir, "none.json", R"({"matches": []})");
    // Goes back to the base, as args now carries the earlier report and "/t".
    args = base;
    args.insert(args.end(), {"--rescan", none});
    EXPECT_EQ(parse_arguments(args).error, "the report has no hits to re-scan: " + none);
    // Well-formed JSON of the wrong shape, so the refusal comes from the check of its structure
    // and not from the parser.
    const std::string bad = test::write_file(dir, "bad.json", "[1]");
    args = base;
    args.insert(args.end(), {"--rescan", bad});
    EXPECT_EQ(parse_arguments(args).error,
              "the report can't be re-scanned: " + bad + " (its top level is no object)");
}

// When several outcomes apply, the order of urgency is: reports not written (74), stopped (3),
// incomplete (2), threats (1), clean (0). A stopped run with a missing target therefore gives 3,
// and a stopped run whose reports failed gives 74. A missing target or a failure text turns even a
// completed run into 2.
TEST(CliExitStatus, EachOutcomeHasItsStatusMostUrgentFirst) {
    struct Case {
        const char* name;
        JobResult result;
        bool missing_target;
        int status;
    };
    // Sets just the fields that the rows vary; the others keep their defaults.
    const auto result = [](RunStatus status, std::size_t threats, std::string failure = {},
                           bool reports_failed = false) {
        JobResult r;
        r.status = status;
        r.threats = threats;
        r.failure = std::move(failure);
        r.reports_failed = reports_failed;
        return r;
    };
    const Case cases[] = {
        {"clean", result(RunStatus::completed, 0), false, 0},
        {"threats", result(RunStatus::completed, 3), false, 1},
        {"incomplete with threats", result(RunStatus::incomplete, 3), false, 2},
        {"a target that does not exist", result(RunStatus::completed, 1), true, 2},
        {"scanner could not start", result(RunStatus::completed, 0, "[!] Execution Error: x"),
         false, 2},
        {"stopped", result(RunStatus::stopped, 5), true, 3},
        {"report not written", result(RunStatus::stopped, 0, "[!] Execution Error: x", true), false,
         74},
        {"JSON report not written", result(RunStatus::completed, 0, "", true), false, 74},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exit_status_of(c.result, c.missing_target), c.status);
    }
}

// --help and the manual page name the same exit statuses, each status qvr-scan can end
// with, and the ways to a stop and to an exit without a report.
TEST(CliHelp, HelpAndManualPageNameEveryExitPath) {
    const std::string help = help_text();
    // The path is a macro that has to be defined when the test is built.
    std::ifstream in(QVR_SCAN_MANUAL_PAGE);
    ASSERT_TRUE(in) << QVR_SCAN_MANUAL_PAGE;
    const std::string manual((std::istreambuf_iterator<char>(in)), {});
    // Takes the constants instead of literal numbers, so changing a status without updating both
    // texts fails here.
    for (const int status :
         {kCompleteClean, kCompleteThreats, kIncomplete, kStopped, kUsage, kReportsNotWritten}) {
        SCOPED_TRACE(status);
        const std::string number = std::to_string(status);
        // Help sets the number right-aligned in four columns with two spaces after it: 1 is looked
        // for as three spaces, "1" and two spaces, 74 with two spaces in front.
        EXPECT_NE(help.find(std::string(4 - number.size(), ' ') + number + "  "),
                  std::string::npos);
        // The line break is part of the search, so that a short number can't match the beginning
        // of a longer one.
        EXPECT_NE(manual.find(".B " + number + "\n"), std::string::npos);
    }
    for (const char* words :
         {"SIGTERM", "SIGHUP", "no report", "not being read", "--exclude", "--skip-larger",
          "--timeout", "--threads", "--cpu-limit", "--path-as-namespace", "--define",
          "--ignore-invalid-rules", "--disable-warnings", "--relaxed-re-syntax", "--rescan"}) {
        SCOPED_TRACE(words);
        EXPECT_NE(help.find(words), std::string::npos);
        // roff writes each '-' of an option as "\-".
        std::string roff;
        // Turns "--exclude" into "\-\-exclude"; words without a dash, such as SIGTERM, pass
        // unchanged.
        for (const char* c = words; *c; ++c)
            roff += *c == '-' ? std::string("\\-") : std::string(1, *c);
        EXPECT_NE(manual.find(roff), std::string::npos);
    }
    // Searched with the spaces around it, and in the manual as a bold line of its own, so a
    // passing mention in a sentence is not enough.
    EXPECT_NE(help.find("  --no-strings "), std::string::npos);
    EXPECT_NE(manual.find(".B \\-\\-no\\-strings\n"), std::string::npos);
}

TEST(CliLinePrinter, OneMessageALineColouredLineByLine) {
    // The match spans two lines, the info message begins with a line break, and the done marker
    // must leave no trace in the output.
    const std::vector<ConsoleMessage> messages = {
        {MessageTag::match, "[1] /srv/x\n    Rule : R"},
        {MessageTag::info, "\nLoading Rules............. OK"},
        {MessageTag::none, "plain"},
        ConsoleMessage::done_marker(),
    };
    test::TempDir dir;
    // Prints the messages to a file of its own for each mode and gives back the bytes. The check
    // of the handle is an EXPECT, since a fatal ASSERT can't be used in a function that returns a
    // value.
    const auto printed = [&](bool colour) {
        // Binary: the line breaks as written, on Windows too.
        std::FILE* file = std::fopen(dir.file(colour ? "colour" : "plain").c_str(), "wb+");
        EXPECT_NE(file, nullptr);
        LinePrinter(file, colour).print(messages);
        // A stream that was written to must be repositioned before it may be read.
        std::rewind(file);
        std::string text;
        // c is an int so that EOF stays distinct from the byte FF.
        for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
        std::fclose(file);
        return text;
    };
    EXPECT_EQ(printed(false), "[1] /srv/x\n    Rule : R\n\nLoading Rules............. OK\nplain\n");
    // Colour is switched on and off again within each line, before its line break, so none runs
    // into the next line. The empty line in front of "Loading Rules" gets no codes, nor does the
    // untagged message.
    EXPECT_EQ(printed(true),
              "\x1b[91m[1] /srv/x\x1b[0m\n\x1b[91m    Rule : R\x1b[0m\n"
              "\n\x1b[94mLoading Rules............. OK\x1b[0m\nplain\n");
}

// Both facts are passed in as arguments, so the result depends neither on the terminal nor on the
// environment the tests run in.
TEST(CliColour, OnlyOnATerminalAndWithoutNoColor) {
    EXPECT_TRUE(use_colour(true, nullptr));
    EXPECT_TRUE(use_colour(true, ""));  // set but empty counts as unset
    // A non-empty value turns colour off even on a terminal.
    EXPECT_FALSE(use_colour(true, "1"));
    EXPECT_FALSE(use_colour(false, nullptr));
}

}  // namespace
}  // namespace qvr::cli
