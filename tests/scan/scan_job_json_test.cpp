// The JSON report a job writes beside its text report, read back and checked field by field.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_reading.h"
#include "deadline.h"
#include "fake_yr_script.h"
#include "job_thread.h"
#include "platform/identity.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "platform/text_file.h"
#include "scan/json_report.h"
#include "scan/outcome_messages.h"
#include "scan/report.h"
#include "scan/scan_job.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Runs the whole job on the calling thread, so when take_all empties the queue each message is
// already there, in the order it was sent. Tests that must act while the scanner is still at work,
// to stop it or to delete a file, use test::JobThread instead.
std::vector<ConsoleMessage> run_job(const ScanConfig& cfg) {
    auto state = std::make_shared<JobState>();
    state->is_running = true;
    run_scan_job(state, cfg);
    return state->queue.take_all();
}

// The text report the closing summary names, and the index of that summary.
struct Saved {
    std::string report_file;
    // Tests count messages from here. With nothing but the done marker after the summary,
    // got.size() is summary_index + 2; with one warning in between it is summary_index + 3.
    std::size_t summary_index = 0;
};

// Takes the first message that is both tagged as a header and holds the label; either alone is
// passed over. The path is whatever stands between the label and the end of that line, so a change
// to the label or its spacing in the summary breaks nearly every test here.
Saved find_summary(const std::vector<ConsoleMessage>& got) {
    const std::string saved = "Report Saved  : ";
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto at = got[i].text.find(saved);
        if (got[i].tag != MessageTag::header || at == std::string::npos) continue;
        const auto from = at + saved.size();
        // The label is 16 characters long: found at 10 it gives from = 26, and a line break at 40
        // gives a path of 14 characters. With no line break after it, find returns npos and substr
        // takes the rest of the text.
        return {got[i].text.substr(from, got[i].text.find('\n', from) - from), i};
    }
    // ADD_FAILURE records the failure but does not leave the test: the caller goes on with an
    // empty path and index 0, so more failures may follow this first one.
    ADD_FAILURE() << "no closing summary";
    return {};
}

// Parses the file whose name json_report_path derives from the text report's name, which also
// checks that the two are written as a pair. Text that is not valid JSON makes parse throw, and
// GoogleTest reports that as a failure of the running test.
Json load_json_report(const std::string& report_file) {
    const auto text = read_file_bytes(json_report_path(report_file));
    if (!text) {
        ADD_FAILURE() << "no JSON report beside " << report_file;
        return Json::object();
    }
    return Json::parse(*text);
}

// Json is ordered_json, which keeps keys in the order they were parsed, so the result shows the
// order in the file. With plain nlohmann::json the keys would come back sorted and the order
// checks would mean nothing.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// Building the path from a std::u8string makes it read the bytes as UTF-8, also on a platform
// whose narrow encoding is another one.
std::string file_name(const std::string& path) {
    return fs::path(std::u8string(path.begin(), path.end())).filename().string();
}

// What every JSON report holds whatever its run: the fixed keys in order, the product, the
// pairing with the text report, the times, host and user.
void check_frame(const Json& doc, const std::string& report_file) {
    // Compares the complete list, so a key added to the report, dropped or moved fails here, and a
    // new top-level key has to be entered at its place. The values that depend on the run are left
    // to each test.
    EXPECT_EQ(keys_of(doc),
              (std::vector<std::string>{"product",     "version",       "report_text",
                                        "started",     "finished",      "duration_seconds",
                                        "host",        "user",          "scanner",
                                        "channel",     "rules",         "options",
                                        "status",      "files_scanned", "files_matched",
                                        "warnings",    "targets",       "not_counted_total",
                                        "not_counted", "files",         "files_not_listed",
                                        "matches"}));
    EXPECT_EQ(doc["product"], "QVR v2 - Quarn Threat Hunter");
    EXPECT_EQ(doc["version"], "3.2.0");
    EXPECT_EQ(doc["report_text"], file_name(report_file));
    // Local time with a numeric offset: 2024-05-02T03:15:00+02:00 matches, the same time ending in
    // Z does not. The "modified" time of a matched file uses the Z form and has its own pattern
    // further down.
    const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
    for (const char* key : {"started", "finished"}) {
        // The type is asserted first because get<std::string> throws on null or a number. In this
        // helper a failed ASSERT returns from check_frame alone; the calling test carries on.
        ASSERT_TRUE(doc[key].is_string()) << key;
        EXPECT_TRUE(std::regex_match(doc[key].get<std::string>(), iso)) << doc[key];
    }
    ASSERT_TRUE(doc["duration_seconds"].is_number());
    const double seconds = doc["duration_seconds"].get<double>();
    EXPECT_GE(seconds, 0.0);
    EXPECT_LT(seconds, 60.0);
    // A value with three decimals times 1000 is a whole number but for rounding error, which the
    // tolerance absorbs: 1.234 gives 1234. A fourth decimal shows at once: 1.2345 gives 1234.5,
    // half a unit from the nearest whole number.
    EXPECT_NEAR(seconds * 1000, std::round(seconds * 1000), 1e-6) << "three decimals at most";
    // When the platform gives no host or user name, the report is expected to hold an empty
    // string, not null and not a missing key.
    EXPECT_EQ(doc["host"], host_name().value_or(""));
    EXPECT_EQ(doc["user"], user_name().value_or(""));
    EXPECT_EQ(keys_of(doc["scanner"]), (std::vector<std::string>{"path", "version"}));
    // compile_error is part of the fixed keys: it is there, as null, when the rules compiled too.
    EXPECT_EQ(keys_of(doc["rules"]), (std::vector<std::string>{"path", "files", "compile_error"}));
}

// One entry of "targets" as the report should hold it. The Json parameters are those that may be
// null: exit_code for a target that was stopped or not begun, files_scanned where the count is
// unknown, first_error where no error line came. Equality on ordered_json also compares the order
// of keys, so the order below is part of the check.
Json target_json(const std::string& path, const char* status, Json exit_code, Json files_scanned,
                 int lines, int matches, int errors, Json first_error) {
    return Json{{"path", path},           {"status", status},
                {"exit_code", exit_code}, {"files_scanned", files_scanned},
                {"lines", lines},         {"matches", matches},
                {"errors", errors},       {"first_error", first_error}};
}

// One entry of "matches" for a file whose name is shown exactly. An inexact name adds the key
// file_exact, so such an entry would not compare equal to this one and has to be checked key by
// key.
Json match_json(int number, const std::string& rule, const std::string& file,
                const std::string& target) {
    // The text channel gives no evidence: each of its keys is null.
    return Json{{"number", number}, {"rule", rule},         {"file", file},
                {"target", target}, {"namespace", nullptr}, {"tags", nullptr},
                {"meta", nullptr},  {"strings", nullptr},   {"strings_not_shown", nullptr}};
}

// The target in the middle fails, yet the run goes on: the third is still scanned and its match
// gets number 3, since matches are numbered through the whole run and not per target.
TEST(ScanJobJson, ScriptedRunWithAFailedTargetIsIncomplete) {
    test::TempDir dir;
    test::TempDir out;
    fs::create_directories(dir.path() / "rules" / "more");
    const std::string rule_a = "rule A { condition: true }";
    const std::string rule_b = "rule B { condition: false }";
    // Written before a.yar but expected after it in the report. The two files also show that
    // subfolders are searched, that .yar and .yara both count as rules, and that notes.md is left
    // out.
    test::write_file(dir, "rules/more/b.yara", rule_b);
    test::write_file(dir, "rules/a.yar", rule_a);
    test::write_file(dir, "rules/notes.md", "not a rule file");

    // Each target is itself a script that tells the fake scanner what to print: "out" for an
    // output line, "err" for an error line, "exit" for the exit code. The first one mixes a status
    // line with match lines whose names hold a space, quotes and letters outside ASCII, all of
    // which must survive the way into JSON.
    ScanConfig cfg{test::fake_yr_path(),
                   dir.file("rules"),
                   {test::write_fake_yr_script(dir, "t1.txt",
                                               {"out [*] status line", "out R1 /a/say \"hi\".exe",
                                                "out R2 /a/gr\xC3\xBC\xC3\x9F"
                                                "e.dll"}),
                    test::write_fake_yr_script(dir, "t2.txt",
                                               {"err error: can not open /b/locked.bin",
                                                "err error: scanning /b/x", "exit 3"}),
                    test::write_fake_yr_script(dir, "t3.txt", {"out R3 /c/three.exe"})},
                   out.str()};
    const auto got = run_job(cfg);
    const Saved saved = find_summary(got);
    const Json doc = load_json_report(saved.report_file);
    check_frame(doc, saved.report_file);

    // The scanner's path is reported in normalized form, while the rules path two checks below is
    // reported just as the config gave it.
    EXPECT_EQ(doc["scanner"]["path"], normalize_path(cfg.yr_path));
    EXPECT_EQ(doc["scanner"]["version"], "fake_yr 1.0 (scripted test scanner)");
    EXPECT_EQ(doc["rules"]["path"], cfg.yara_path);
    // Each digest is taken over the text written above, so the report must have hashed the file's
    // exact bytes.
    EXPECT_EQ(
        doc["rules"]["files"],
        (Json{{{"path", normalize_path(dir.file("rules/a.yar"))}, {"sha256", sha256_hex(rule_a)}},
              {{"path", normalize_path(dir.file("rules/more/b.yara"))},
               {"sha256", sha256_hex(rule_b)}}}));
    EXPECT_EQ(doc["status"], "incomplete");
    // A failed target's files are unknown, and so is the run's sum.
    EXPECT_EQ(doc["files_scanned"], nullptr);
    // The first target printed 3 lines, of which the status line is no match, so 2 matches. It
    // counts 1 file although its output names two: the count follows the target, not the output.
    // The second printed 2 lines, both errors, and the first of them is kept as first_error.
    EXPECT_EQ(doc["targets"],
              (Json{target_json(cfg.targets[0], "scanned", 0, 1, 3, 2, 0, nullptr),
                    target_json(cfg.targets[1], "failed", 3, nullptr, 2, 0, 2,
                                "error: can not open /b/locked.bin"),
                    target_json(cfg.targets[2], "scanned", 0, 1, 1, 1, 0, nullptr)}));
    // The name is split into two literals because a hex escape takes as many hex digits as follow:
    // written in one piece, the "e" of "e.dll" would be read as part of \x9F.
    EXPECT_EQ(doc["matches"], (Json{match_json(1, "R1", "/a/say \"hi\".exe", cfg.targets[0]),
                                    match_json(2, "R2",
                                               "/a/gr\xC3\xBC\xC3\x9F"
                                               "e.dll",
                                               cfg.targets[0]),
                                    match_json(3, "R3", "/c/three.exe", cfg.targets[2])}));
}

// Two files whose names hold bytes that are no text reach the job alike (yr itself prints
// such bytes as U+FFFD): each match says its name is not exact, and the text report shows
// where and says that such a name may stand for more than one file.
TEST(ScanJobJson, NamesThatAreNoTextAreSaidToBeInexact) {
    test::TempDir dir;
    test::TempDir out;
    const std::string rules = test::write_file(dir, "rules.yar", "rule A { condition: true }");
    // The raw string literal leaves the escapes alone, so the script file holds them as typed and
    // the fake scanner turns \xFF and \xFE into single bytes and \n into line breaks.
    ScanConfig cfg{test::fake_yr_path(),
                   rules,
                   {test::write_fake_yr_script(
                       dir, "t", {R"(raw R /t/a\xFF.exe\nR /t/a\xFE.exe\nR /t/plain.exe\n)"})},
                   out.str()};
    const auto got = run_job(cfg);
    const Saved saved = find_summary(got);
    const Json doc = load_json_report(saved.report_file);
    // EF BF BD is U+FFFD in UTF-8. The bytes FF and FE are both replaced by it, so two different
    // files end up with this one name.
    const std::string inexact = "/t/a\xEF\xBF\xBD.exe";
    ASSERT_EQ(doc["matches"].size(), 3u);
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(doc["matches"][i]["file"], inexact);
        EXPECT_EQ(doc["matches"][i]["file_exact"], false);
    }
    // The key is written only beside an inexact name. A reader of the report takes its absence to
    // mean that the name is exact, so it must not appear here as true.
    EXPECT_FALSE(doc["matches"][2].contains("file_exact"));
    EXPECT_FALSE(doc["targets"][0].contains("path_exact"));

    const std::string text = read_file_bytes(saved.report_file).value_or("");
    const std::string nl(line_separator());
    // The JSON holds the character U+FFFD itself, the text report spells it out as <U+FFFD> so
    // that it can be seen. The closing note counts 2, the inexact names among the three matches.
    // Line breaks are those of the platform, hence nl.
    EXPECT_NE(text.find("[1] Rule: R | File: /t/a<U+FFFD>.exe" + nl +
                        "[2] Rule: R | File: /t/a<U+FFFD>.exe" + nl +
                        "[3] Rule: R | File: /t/plain.exe" + nl + nl +
                        "Names Not Shown Exactly:" + nl + "- 2 matched file name(s) hold <U+FFFD>"),
              std::string::npos)
        << text;
}

// A target given as bytes that are no text (a POSIX command line may) is scanned under its
// own name and said to be shown inexactly.
TEST(ScanJobJson, ATargetThatIsNoTextIsSaidToBeInexact) {
    if (native_path_style() == PathStyle::windows) GTEST_SKIP() << "Windows names are UTF-16";
    test::TempDir dir;
    test::TempDir out;
    const std::string rules = test::write_file(dir, "rules.yar", "rule A { condition: true }");
    // The target is the script, so a match can come back only if the scanner was started with the
    // true name, byte FF included. Had the job passed on the replaced name, there would be no such
    // file to read.
    const std::string target = test::write_fake_yr_script(dir, "t\xFF", {"out R /t/x.exe"});
    const auto got = run_job({test::fake_yr_path(), rules, {target}, out.str()});
    const Json doc = load_json_report(find_summary(got).report_file);
    ASSERT_EQ(doc["matches"].size(), 1u) << "the scanner read the script by its own name";
    // The JSON path carries the replacement character and path_exact says so; the console line
    // checked below uses the spelled-out <U+FFFD> for the same name.
    EXPECT_EQ(doc["targets"][0]["path"], dir.file("t\xEF\xBF\xBD"));
    EXPECT_EQ(doc["targets"][0]["path_exact"], false);
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const ConsoleMessage& m) {
        return m.text == "Scanning " + dir.file("t<U+FFFD>") + "\n";
    }));
}

// A scanner (a wrapper around yr, say) that writes UTF-16, with or without a byte-order mark,
// is read as what it says: its matches are matches, its error lines errors, not silence.
TEST(ScanJobJson, AScannerWritingUtf16IsReadAsSuch) {
    // Writes each UTF-16 unit as two \xHH escapes in a "raw" script line, low byte first when
    // little is true. "E" is 0x0045 and becomes \x45\x00, or \x00\x45 in big-endian order; U+0416
    // becomes \x16\x04 or \x04\x16.
    const auto utf16 = [](std::u16string_view text, bool little) {
        std::string raw = "raw ";
        // One unit takes 8 characters and the closing zero, 9 in all.
        char hex[16];
        for (const char16_t u : text) {
            const unsigned lo = u & 0xFF, hi = u >> 8;
            std::snprintf(hex, sizeof hex, "\\x%02X\\x%02X", little ? lo : hi, little ? hi : lo);
            raw += hex;
        }
        return raw;
    };
    struct Case {
        const char* name;
        std::string script;
    };
    // Ends its lines with CR LF, yet the names and messages expected below have no CR at their
    // end: the line break must be recognised after decoding, since in UTF-16 its bytes are mixed
    // with zeros.
    const std::u16string lines =
        u"Evil_Rule /t/\u0416\u0443\u043A.exe\r\nerror: can't open `/t/locked`: denied\r\n";
    // With a byte-order mark the script line has to begin with the mark's own bytes, so substr(4)
    // cuts the "raw " that utf16 puts in front; otherwise those four characters would be sent as
    // output.
    const Case cases[] = {
        {"UTF-16LE with a byte-order mark", R"(raw \xFF\xFE)" + utf16(lines, true).substr(4)},
        {"UTF-16LE without one", utf16(lines, true)},
        {"UTF-16BE with a byte-order mark", R"(raw \xFE\xFF)" + utf16(lines, false).substr(4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::TempDir out;
        const std::string rules = test::write_file(dir, "rules.yar", "rule A { condition: true }");
        ScanConfig cfg{test::fake_yr_path(),
                       rules,
                       {test::write_fake_yr_script(dir, "t", {c.script})},
                       out.str()};
        const Json doc = load_json_report(find_summary(run_job(cfg)).report_file);
        ASSERT_EQ(doc["matches"].size(), 1u);
        EXPECT_EQ(doc["matches"][0]["rule"], "Evil_Rule");
        // The same three Cyrillic letters in UTF-8: U+0416 is D0 96, U+0443 is D1 83, U+043A is D0
        // BA.
        EXPECT_EQ(doc["matches"][0]["file"], "/t/\xD0\x96\xD1\x83\xD0\xBA.exe");
        EXPECT_EQ(doc["targets"][0]["errors"], 1);
        EXPECT_EQ(doc["targets"][0]["first_error"], "error: can't open `/t/locked`: denied");
        // The script sets no exit code, so the one error line is what makes the run incomplete.
        EXPECT_EQ(doc["status"], "incomplete");
    }
}

// Output the scanner did not finish, or did not write, is never a match: a last line
// without its line break, also after a crash, and the lines a process left by the scanner
// writes once the scanner has ended (counted apart). Each is named in the console, in the
// text report's "Scan Incomplete:" and in its target's JSON record, and the run is
// incomplete.
TEST(ScanJobJson, OutputTheScannerDidNotFinishOrDidNotWriteIsNamedNeverMatched) {
    // Reads like a whole match line, rule and path, which is the danger: a path cut short could
    // name another file. It must therefore turn up as a warning and not among the matches.
    const std::string cut = "Rule_B /home/user/Downloads/invoice.pdf";
    struct Case {
        const char* name;
        std::vector<std::string> script;
        const char* status;   // the target's
        std::string console;  // the warning after the target
        std::string section;  // its line in the text report, after "- <target>: "
        const char* key;      // in the target's JSON record
        // Json rather than a string, as it is the cut line's text in the first two cases and a
        // count of lines in the last.
        Json value;
    };
    // "raw" adds no line break of its own, unlike "out", which is what leaves the last line
    // unfinished. In the first case the target still counts as "scanned", in the second as
    // "failed"; the run is incomplete in both. The leftover's two lines arrive complete and are
    // refused because of when they come.
    const Case cases[] = {
        {"an unfinished last line, the scanner exits 0",
         {"out R1 /a/1.exe", "raw " + cut, "exit 0"},
         "scanned",
         unfinished_line_message(cut),
         "the scanner's output ended in the middle of a line, not taken as a match: " + cut,
         "unfinished_line",
         cut},
        {"an unfinished last line, the scanner crashes",
         {"out R1 /a/1.exe", "raw " + cut, "abort"},
         "failed",
         unfinished_line_message(cut),
         "the scanner's output ended in the middle of a line, not taken as a match: " + cut,
         "unfinished_line",
         cut},
        // Well after the scanner's end, well inside the time its output is still read.
        {"match lines a leftover writes after the scanner's end",
         {"out R1 /a/1.exe", R"(spawn-late 700 Late_Rule /late/x.exe\nLate_Rule /late/y.exe\n)",
          "exit 0"},
         "scanned",
         "[!] A process left by the scanner wrote 2 line(s) after the scanner ended: not taken "
         "as its matches.",
         "a process left by the scanner wrote 2 line(s) after the scanner ended, not taken as "
         "matches",
         "leftover_lines",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::TempDir out;
        std::string script;
        for (const std::string& line : c.script) script += line + "\n";
        // The test writes no rule file: the fake scanner prints its script whatever the rules are,
        // and the job starts it all the same.
        const ScanConfig cfg{
            test::fake_yr_path(), "rules.yar", {test::write_file(dir, "t.txt", script)}, out.str()};
        const auto got = run_job(cfg);
        // Compares whole messages, so the tag must be warning and the text must match to the last
        // character.
        EXPECT_NE(std::find(got.begin(), got.end(), ConsoleMessage{MessageTag::warning, c.console}),
                  got.end());
        // Messages tagged as matches that begin with "[" are the numbered ones. Any of them other
        // than the one finished match means that a cut or late line was counted.
        for (const ConsoleMessage& m : got) {
            if (m.tag == MessageTag::match && m.text.starts_with("[")) {
                EXPECT_EQ(m.text, "[1] /a/1.exe\n    Rule : R1");
            }
        }
        const Saved saved = find_summary(got);
        const std::string report = read_file_bytes(saved.report_file).value_or("");
        EXPECT_NE(report.find("Scan Incomplete:"), std::string::npos) << report;
        EXPECT_NE(report.find("- " + cfg.targets[0] + ": " + c.section), std::string::npos)
            << report;
        EXPECT_EQ(report.find("Late_Rule"), std::string::npos) << report;

        const Json doc = load_json_report(saved.report_file);
        EXPECT_EQ(doc["status"], "incomplete");
        EXPECT_EQ(doc["targets"][0]["status"], c.status);
        EXPECT_EQ(doc["targets"][0][c.key], c.value);
        // Comparing the whole array shows both that R1 is kept, though the output after it was
        // bad, and that nothing was added to it.
        EXPECT_EQ(doc["matches"], (Json{match_json(1, "R1", "/a/1.exe", cfg.targets[0])}));
    }
}

TEST(ScanJobJson, StoppedRunMarksTheCutTargetAndTheUnbegunOne) {
    test::TempDir dir;
    test::TempDir out;
    const std::string rules = test::write_file(dir, "rules.yar", "rule R { condition: true }");
    // "hang" keeps the first scanner alive after its match, so the Stop is sure to fall within the
    // first target and the second is not begun.
    ScanConfig cfg{test::fake_yr_path(),
                   rules,
                   {test::write_fake_yr_script(dir, "t1.txt", {"out R1 /a/1.exe", "hang"}),
                    test::write_fake_yr_script(dir, "t2.txt", {"out R2 /b/2.exe"})},
                   out.str()};
    // The order matters: wait for the match, stop, collect up to the done marker, join, and read
    // the messages last, when the job's thread no longer adds to them.
    test::JobThread job(std::make_shared<JobState>(), cfg);
    ASSERT_TRUE(job.collect_until_match(1)) << "the first match never showed";
    job.stop();
    ASSERT_TRUE(job.collect_until_done()) << "the job did not end after Stop";
    ASSERT_TRUE(job.join());
    const std::vector<ConsoleMessage>& got = job.messages();

    const Saved saved = find_summary(got);
    const Json doc = load_json_report(saved.report_file);
    check_frame(doc, saved.report_file);
    EXPECT_EQ(doc["rules"]["files"],
              (Json{{{"path", normalize_path(rules)},
                     {"sha256", sha256_hex("rule R { condition: true }")}}}));
    EXPECT_EQ(doc["status"], "stopped");
    // Both targets lack an exit code but differ in files_scanned: null for the one cut short,
    // whose count is unknown, and 0 for the one not begun. A single unknown count makes the run's
    // sum null as well.
    EXPECT_EQ(doc["targets"],
              (Json{target_json(cfg.targets[0], "stopped", nullptr, nullptr, 1, 1, 0, nullptr),
                    target_json(cfg.targets[1], "not started", nullptr, 0, 0, 0, 0, nullptr)}));
    EXPECT_EQ(doc["files_scanned"], nullptr);
    EXPECT_EQ(doc["matches"], (Json{match_json(1, "R1", "/a/1.exe", cfg.targets[0])}));
}

#ifndef _WIN32
TEST(ScanJobJson, RealYaraScanFieldByField) {
    if (!fs::exists("/usr/bin/yara")) GTEST_SKIP() << "Debian's yara is not installed";
    test::TempDir dir;
    test::TempDir out;
    const std::string marker = "QVR_TEST_MARKER_9d21";
    // The second rule matches none of the files; it is there in the rule set but must leave no
    // trace among the matches.
    const std::string rules_text = "rule Test_Marker { strings: $m = \"" + marker +
                                   "\" condition: $m }\n"
                                   "rule Never_Matches { strings: $n = \"nothing 4be0\" "
                                   "condition: $n }\n";
    const std::string rules = test::write_file(dir, "rules.yar", rules_text);
    fs::create_directories(dir.path() / "target" / "sub");
    // Covers a subfolder, a name with a space and a file that is no program. The fifth file,
    // clean.exe, has no match and shows up in files_scanned alone.
    const std::vector<std::string> hits = {"target/a.exe", "target/sub/b.dll", "target/my file.bin",
                                           "target/notes.txt"};
    for (const auto& name : hits) test::write_file(dir, name, "x " + marker + " y");
    test::write_file(dir, "target/clean.exe", "nothing");

    // The version is asked of yara itself, so the test does not depend on which one is installed.
    // The output is read to its end before the wait, because a child blocked on a full pipe would
    // not exit. The line break at the end is then removed, as the report gives the version without
    // it.
    const auto yara = ChildProcess::start({"/usr/bin/yara", "--version"});
    std::string yara_version = test::read_all(*yara);
    yara->wait();
    while (!yara_version.empty() && yara_version.back() == '\n') yara_version.pop_back();

    const ScanConfig cfg{YR_YARA_SHIM_PATH, rules, {dir.file("target")}, out.str()};
    const auto got = run_job(cfg);
    const Saved saved = find_summary(got);
    EXPECT_EQ(saved.summary_index + 2, got.size()) << "the summary, then only the done marker";
    const Json doc = load_json_report(saved.report_file);
    check_frame(doc, saved.report_file);

    EXPECT_EQ(doc["scanner"]["path"], YR_YARA_SHIM_PATH);
    EXPECT_EQ(doc["scanner"]["version"], "yara " + yara_version);
    EXPECT_EQ(doc["rules"]["path"], rules);
    // The extra pair of braces makes an array holding one object; with a pair less it would be the
    // object itself, and the comparison would fail.
    EXPECT_EQ(doc["rules"]["files"], (Json{{{"path", rules}, {"sha256", sha256_hex(rules_text)}}}));
    EXPECT_EQ(doc["status"], "completed");
    // Every regular file of the folder, matching or not.
    EXPECT_EQ(doc["files_scanned"], 5);
    EXPECT_EQ(doc["targets"],
              (Json{target_json(cfg.targets[0], "scanned", 0, 5, 4, 4, 0, nullptr)}));

    // yara's order of files is its own: the numbers run in order, the set is the hits.
    ASSERT_EQ(doc["matches"].size(), hits.size());
    std::set<std::string> files;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const Json& m = doc["matches"][i];
        // The file name is taken from the report, as its place in the order can't be foreseen.
        // This checks the number, the rule and the target; whether the names are right is settled
        // by comparing the two sets afterwards, where a file reported twice would leave the set
        // one short.
        EXPECT_EQ(m, match_json(static_cast<int>(i + 1), "Test_Marker",
                                m["file"].get<std::string>(), cfg.targets[0]));
        files.insert(m["file"].get<std::string>());
    }
    std::set<std::string> wanted;
    for (const auto& name : hits) wanted.insert(dir.file(name));
    EXPECT_EQ(files, wanted);

    // Each matched file once, read after the scan: the digests md5sum, sha1sum and sha256sum
    // give for its bytes, its size and its time in UTC.
    EXPECT_EQ(doc["files_matched"], hits.size());
    EXPECT_EQ(doc["files_not_listed"], 0);
    ASSERT_EQ(doc["files"].size(), hits.size());
    for (const std::string& path : wanted) {
        const Json& f = doc["files"][path];
        EXPECT_EQ(keys_of(f),
                  (std::vector<std::string>{"size", "modified", "md5", "sha1", "sha256"}));
        // Each file holds "x ", the marker and " y", that is 20 + 4 = 24 bytes.
        EXPECT_EQ(f["size"], marker.size() + 4);
        // The four files have the same contents, so one set of digests serves them all. Changing
        // the marker or the text around it means working out all three digests anew.
        EXPECT_EQ(f["md5"], "a1ef6a38b6072d5110063b9be8b6ff0e");
        EXPECT_EQ(f["sha1"], "2b3fa0e9837587e64933a2a2349199ba1afc3513");
        EXPECT_EQ(f["sha256"], "4b3fb587b93c01abbbc7f792eee12280020bab2f531aeaeb324c0d6a43e4eaa4");
        EXPECT_TRUE(std::regex_match(f["modified"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
            << f["modified"];
    }
    EXPECT_EQ(doc["channel"], "text");
}

// The real YARA-X engine behind yr's command line (tools/yr_yarax): a rule set with a
// warning over a target with a match and a missing target, then a rule set that does not
// compile.
TEST(ScanJobJson, YaraXStandInRunsFieldByField) {
    // Without node the test is skipped, but with node present and the engine missing it fails: the
    // second is a build step left out, and a skip would hide it.
    if (std::string_view(YR_YARAX_PATH).empty()) {
        GTEST_SKIP() << "node is not installed, so the YARA-X stand-in for yr can't run";
    }
    ASSERT_TRUE(fs::exists(YR_YARAX_ENGINE))
        << "the YARA-X engine for the stand-in is not installed: build the target "
           "yr_yarax_modules (./test does)";
    // Names the exact engine version, so updating the engine means updating this text too.
    const std::string version = "yr_yarax (YARA-X engine 0.7.2, npm @litko/yara-x-linux-x64-gnu)";
    test::TempDir dir;
    fs::create_directories(dir.path() / "rules");
    // The pattern draws a warning from the compiler but matches nothing here: x.bin holds
    // "QVRMARK", with no small "a". So the Marker rule gives the one match.
    const std::string slow = "rule test { strings: $a = /a.*/ condition: $a }\n";
    const std::string marker = "rule Marker { strings: $m = \"QVRMARK\" condition: $m }\n";
    test::write_file(dir, "rules/slow.yar", slow);
    test::write_file(dir, "rules/marker.yara", marker);
    fs::create_directories(dir.path() / "t1");
    test::write_file(dir, "t1/x.bin", "QVRMARK");
    const std::string t1_root = dir.file("t1");  // printed as given

    {
        SCOPED_TRACE("a warning, a match and a missing target");
        test::TempDir out;
        // The folder "gone" is not created, which makes the second target the missing one.
        const ScanConfig cfg{
            YR_YARAX_PATH, dir.file("rules"), {dir.file("t1"), dir.file("gone")}, out.str()};
        const auto got = run_job(cfg);
        const Saved saved = find_summary(got);
        const Json doc = load_json_report(saved.report_file);
        check_frame(doc, saved.report_file);
        EXPECT_EQ(doc["scanner"]["version"], version);
        EXPECT_EQ(doc["rules"]["files"],
                  (Json{{{"path", dir.file("rules/marker.yara")}, {"sha256", sha256_hex(marker)}},
                        {{"path", dir.file("rules/slow.yar")}, {"sha256", sha256_hex(slow)}}}));
        EXPECT_EQ(doc["status"], "incomplete");
        // The rule warning came once, from the compile: each target's lines are its own.
        EXPECT_EQ(doc["files_scanned"], 1);
        EXPECT_EQ(doc["rules"]["compile_error"], nullptr);
        // The scanner exits with 0 for the missing target too, so "missing" can't come from the
        // exit code. Its one line is the error line.
        EXPECT_EQ(doc["targets"],
                  (Json{target_json(cfg.targets[0], "scanned", 0, 1, 1, 1, 0, nullptr),
                        target_json(cfg.targets[1], "missing", 0, 0, 1, 0, 1,
                                    "error: can't open `" + cfg.targets[1] +
                                        "`: No such file or directory (os error 2)")}));
        EXPECT_EQ(doc["matches"],
                  (Json{match_json(1, "Marker", t1_root + "/x.bin", cfg.targets[0])}));
    }
    {
        SCOPED_TRACE("a rule set that does not compile");
        test::TempDir out;
        // Lies beside the rules folder and not in it, so this rule set is compiled alone.
        const std::string bad =
            test::write_file(dir, "bad.yar", "rule x { strings: $a = /a[/ condition: $a }\n");
        const ScanConfig cfg{YR_YARAX_PATH, bad, {dir.file("t1")}, out.str()};
        const auto got = run_job(cfg);
        const Saved saved = find_summary(got);
        const Json doc = load_json_report(saved.report_file);
        check_frame(doc, saved.report_file);
        EXPECT_EQ(doc["status"], "incomplete");
        // Holds the compiler's message with its line breaks inside but none at the end. The
        // position 1:26 is the "[" of the pattern, the 26th character of the line.
        EXPECT_EQ(doc["rules"]["compile_error"],
                  "error[E014]: invalid regular expression\n"
                  " --> " +
                      bad +
                      ":1:26\n"
                      "  |\n"
                      "1 | rule x { strings: $a = /a[/ condition: $a }\n"
                      "  |                          ^ unclosed character class\n"
                      "error: 1 error(s) found");
        // No target was begun, so the count is a known 0 and not null, although the run is
        // incomplete.
        EXPECT_EQ(doc["files_scanned"], 0);
        EXPECT_EQ(doc["targets"],
                  (Json{target_json(cfg.targets[0], "not started", nullptr, 0, 0, 0, 0, nullptr)}));
        EXPECT_TRUE(doc["matches"].empty());
    }
}

// Our own files are told by where they lie, through a linked target too: a report of ours in
// the report folder and the rule file in use are on record as not counted, with why; files
// elsewhere that only bear our names are threats.
TEST(ScanJobJson, YaraXOwnFilesByPlaceLookAlikesAreThreats) {
    if (std::string_view(YR_YARAX_PATH).empty()) {
        GTEST_SKIP() << "node is not installed, so the YARA-X stand-in for yr can't run";
    }
    ASSERT_TRUE(fs::exists(YR_YARAX_ENGINE))
        << "the YARA-X engine for the stand-in is not installed: build the target "
           "yr_yarax_modules (./test does)";
    test::TempDir dir;
    for (const char* folder : {"t/rules", "t/reports", "t/.config", "t/.cache", "t/Desktop"})
        fs::create_directories(dir.path() / folder);
    // The rule's text contains the very marker it looks for, so the rule file matches itself once
    // the target folder is scanned.
    test::write_file(dir, "t/rules/r.yar",
                     "rule Trojan_Evil { strings: $m = \"EVILMARK_7731\" condition: $m }\n");
    // An earlier report that quotes the marker, in the folder given to the job as its report
    // folder.
    test::write_file(dir, "t/reports/qvr_enterprise_report_20240101_000000.txt",
                     "[1] x\n    Rule : Trojan_Evil EVILMARK_7731\n");
    // Listed in the order in which the report is expected to number them, 1 to 4, which is also
    // their byte order: "." before "D" before "q". A new name must go in at its sorted place. The
    // last one is named like a report but lies in the target's root, outside the report folder.
    const char* look_alikes[] = {
        ".cache/.qvr-0badc0de-31337-1.tmp", ".config/qvr_yara_x_config.json",
        "Desktop/qvr_yara_x_config.json.bad", "qvr_enterprise_report_20240502_031500.txt"};
    for (const char* name : look_alikes)
        test::write_file(dir, std::string("t/") + name, "EVILMARK_7731");
    // The target through a link: yr prints its files under the link.
    fs::create_directory_symlink(dir.path() / "t", dir.path() / "tl");
    const std::string target = dir.file("tl");
    // The rules and the report folder are given by their real path under t, the target by the link
    // tl. Comparing the paths as text would find nothing in common, so the job has to see that
    // they are the same place.
    const ScanConfig cfg{YR_YARAX_PATH, dir.file("t/rules"), {target}, dir.file("t/reports")};
    const auto got = run_job(cfg);
    const Json doc = load_json_report(find_summary(got).report_file);

    // Matches that are not counted do not make the run incomplete.
    EXPECT_EQ(doc["status"], "completed");
    Json matches = Json::array();
    int number = 0;
    for (const char* name : look_alikes)
        matches.push_back(match_json(++number, "Trojan_Evil", target + "/" + name, target));
    EXPECT_EQ(doc["matches"], matches);
    // The run's compiled rules in the report folder hold the marker too.
    EXPECT_EQ(doc["not_counted_total"], 3);
    ASSERT_EQ(doc["not_counted"].size(), 3u) << doc["not_counted"];
    // The name of the compiled rules differs from run to run, so it is taken from the report and
    // checked by its folder and its ending, then used in the full comparison below.
    const std::string compiled = doc["not_counted"][0]["file"].get<std::string>();
    EXPECT_TRUE(compiled.starts_with(target + "/reports/") && compiled.ends_with(".yarc"))
        << compiled;
    const auto entry = [&](const std::string& file, const char* reason) {
        return Json{
            {"rule", "Trojan_Evil"}, {"file", file}, {"reason", reason}, {"target", target}};
    };
    EXPECT_EQ(doc["not_counted"],
              (Json{entry(compiled, "temporary file of this program"),
                    entry(target + "/reports/qvr_enterprise_report_20240101_000000.txt",
                          "report of this program"),
                    entry(target + "/rules/r.yar", "rule file in use")}));
}

// Each matched file is read once, after its target's scanner has ended: its digests (those
// md5sum, sha1sum and sha256sum give for "abc"), size and time in both reports, the same in
// each; a file deleted while the scanner still ran is named with why. Its threats stand.
TEST(ScanJobJson, MatchedFilesAreReadAfterTheirTargetsScanner) {
    test::TempDir dir;
    test::TempDir out;
    const std::string sample = test::write_file(dir, "update.bat", "abc");
    const std::string doomed = test::write_file(dir, "doomed.exe", "x");
    // The script names two files in three matches, then "wait-file" holds the scanner until the
    // file "go" exists. The second target reports the same sample again.
    const ScanConfig cfg{
        test::fake_yr_path(),
        "rules.yar",
        {test::write_fake_yr_script(dir, "t1.txt",
                                    {"out Loader " + sample, "out Packed " + sample,
                                     "out Dropper " + doomed, "wait-file " + dir.file("go")}),
         test::write_fake_yr_script(dir, "t2.txt", {"out Loader " + sample})},
        out.str()};
    test::JobThread job(std::make_shared<JobState>(), cfg);
    // All three matches must be in before doomed.exe is deleted, and it must be gone before "go"
    // lets the scanner end, since the matched files are read after that. In another order the file
    // might still be there to be read.
    ASSERT_TRUE(job.collect_until_match(3));
    fs::remove(doomed);
    test::write_file(dir, "go", "");
    job.collect_until_done();
    ASSERT_TRUE(job.join());
    const Saved saved = find_summary(job.messages());
    const Json doc = load_json_report(saved.report_file);
    check_frame(doc, saved.report_file);

    EXPECT_EQ(doc["files_matched"], 2);
    EXPECT_EQ(doc["files_not_listed"], 0);
    // Keys stand in the order of each file's first match. Four matches name two files, so there
    // are two entries.
    ASSERT_EQ(keys_of(doc["files"]), (std::vector<std::string>{sample, doomed}));
    const Json& facts = doc["files"][sample];
    ASSERT_TRUE(facts["modified"].is_string()) << facts;
    // Taken from the JSON and searched for in the text report below, which shows that both give
    // the same time.
    const std::string modified = facts["modified"];
    EXPECT_TRUE(std::regex_match(modified, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_EQ(
        facts,
        (Json{{"size", 3},
              {"modified", modified},
              {"md5", "900150983cd24fb0d6963f7d28e17f72"},
              {"sha1", "a9993e364706816aba3e25717850c26c9cd0d89d"},
              {"sha256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}));
    // A file that could not be read has the reason in place of its facts: no size and no digests.
    EXPECT_EQ(doc["files"][doomed], (Json{{"error", "no such file"}}));

    const std::string report = read_file_bytes(saved.report_file).value_or("");
    const std::string sep(line_separator());
    // Puts the separator before each part, so a part matches only at the start of a line and the
    // results of several calls can be joined. No separator follows the last part, which fits a
    // report that ends without a line break.
    const auto lines = [&](std::initializer_list<std::string> parts) {
        std::string text;
        for (const std::string& part : parts) text += sep + part;
        return text;
    };
    const std::string sample_facts =
        lines({"File: " + sample,
               "    SHA-256  : ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
               "    Size     : 3 bytes", "    Modified : " + modified});
    EXPECT_NE(report.find(lines({"Files Scanned : 2", "Files Matched : 2", "Total Threats : 4"})),
              std::string::npos)
        << report;
    // Evidence is grouped by runs of matches on the same file, not by file. Matches 1 and 2 share
    // one block, 3 is about doomed.exe, and 4 comes back to the sample, whose facts are printed
    // again. With ends_with, nothing may follow this section.
    EXPECT_TRUE(report.ends_with(
        lines({"[4] Rule: Loader | File: " + sample, "", "Evidence:"}) + sample_facts +
        lines({"  [1] Rule: Loader", "  [2] Rule: Packed", "File: " + doomed,
               "    Not read : no such file", "  [3] Rule: Dropper"}) +
        sample_facts + lines({"  [4] Rule: Loader"})))
        << report;
    const std::string summary = job.messages()[saved.summary_index].text;
    // The console summary uses plain \n and says "Matches" where the text report says "Total
    // Threats"; the numbers must agree.
    EXPECT_NE(summary.find("\nFiles Scanned : 2\nFiles Matched : 2\nMatches       : 4\n"),
              std::string::npos)
        << summary;
}

// Stop while a matched file is being read (a disk image of a terabyte, sparse: no disk used;
// its read would take minutes) ends the read at once; the reports say so for that file.
TEST(ScanJobJson, StopEndsTheReadingOfAHugeMatchedFile) {
    test::TempDir dir;
    test::TempDir out;
    const std::string image = dir.file("disk.img");
    { std::ofstream(image, std::ios::binary).put('x'); }
    // The stream above is closed at its brace, so its byte is written before the size changes. The
    // constant is 1ULL because shifting a plain int by 40 goes beyond its width; the result is
    // 1,099,511,627,776 bytes.
    fs::resize_file(image, 1ULL << 40);
    const ScanConfig cfg{test::fake_yr_path(),
                         "rules.yar",
                         {test::write_fake_yr_script(dir, "t1.txt", {"out Disk_Image " + image}),
                          test::write_fake_yr_script(dir, "t2.txt", {"out R2 /b/2.exe"})},
                         out.str()};
    test::JobThread job(std::make_shared<JobState>(), cfg);
    ASSERT_TRUE(job.collect_until_match(1));
    // Most likely into the read by now; a Stop before it gives the same reports.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    job.stop();
    job.collect_until_done();
    // The real check on time: the join succeeds only if the job gave up the read instead of going
    // through the whole file.
    ASSERT_TRUE(job.join()) << "the read was not stopped";
    const Saved saved = find_summary(job.messages());
    const Json doc = load_json_report(saved.report_file);
    EXPECT_EQ(doc["status"], "stopped");
    // Here the braces make an object with the image's path as its key, since the inner pair begins
    // with a string. The match stands, with "stopped" in place of size and digests.
    EXPECT_EQ(doc["files"], (Json{{image, {{"error", "stopped"}}}}));
    EXPECT_EQ(doc["targets"][1]["status"], "not started");
    const std::string report = read_file_bytes(saved.report_file).value_or("");
    EXPECT_NE(
        report.find("File: " + image + std::string(line_separator()) + "    Not read : stopped"),
        std::string::npos)
        << report;
}

// A JSON report that can't be written leaves the text report and the summary as they are,
// and says so in one warning line after the summary. A dangling link with the JSON name
// does it: the stem looks free (nothing is there to read), yet the name is taken.
TEST(ScanJobJson, JsonWriteFailureIsOneWarningAfterTheSummary) {
    test::TempDir dir;
    test::TempDir out;
    const auto now = std::chrono::system_clock::now();
    // The report's name holds the time to the second, which can't be known beforehand, so a link
    // is laid for each second from 2 before now to 119 after it, 122 in all. A run that starts
    // later than that would find its JSON name free and the test would fail.
    for (int s = -2; s < 120; ++s) {
        const std::string stamp = file_timestamp(now + std::chrono::seconds(s));
        fs::create_symlink(dir.path() / "nowhere",
                           out.path() / ("qvr_enterprise_report_" + stamp + ".json"));
    }
    const ScanConfig cfg{test::fake_yr_path(),
                         "rules.yar",
                         {test::write_fake_yr_script(dir, "t.txt", {"out R1 /a/1.exe"})},
                         out.str()};
    const auto got = run_job(cfg);
    const Saved saved = find_summary(got);
    // The summary, the warning and the done marker, with nothing else between or after them.
    ASSERT_EQ(saved.summary_index + 3, got.size());
    const ConsoleMessage& warning = got[saved.summary_index + 1];
    EXPECT_EQ(warning.tag, MessageTag::warning);
    EXPECT_TRUE(warning.text.starts_with("[!] JSON report not written: " +
                                         json_report_path(saved.report_file)))
        << warning.text;
    EXPECT_TRUE(got.back().done);
    EXPECT_TRUE(read_file_bytes(saved.report_file).has_value());
    // The link is still there, so the job neither replaced it nor removed it when the write
    // failed.
    EXPECT_TRUE(fs::is_symlink(json_report_path(saved.report_file)));
}
#endif

}  // namespace
}  // namespace qvr
