/*
 * Composes the JSON report from hand-built RunRecords and checks it three ways: against a literal
 * document, by parsing it back, and by comparing it with the JSON library's own printing of the
 * same data. Further tests cover the two steps around composing: turning a job's outcome into
 * target records and a run status beforehand, and choosing the file name and writing beside the
 * text report afterwards. The file tests share one temporary folder, where the names already taken
 * decide the next one.
 */
#include "scan/json_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <iterator>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "platform/text_file.h"
#include "scan/report.h"
#include "temp_dir.h"

namespace qvr {
namespace {

using namespace std::chrono_literals;

// Fills the record so that one document shows both the given and the missing form of many fields:
// a known and an unknown hash, a set and an unset exit code, a match with evidence and one
// without. The literal in the next test spells out these values, so a change here needs the same
// change there.
RunRecord sample_run() {
    RunRecord run;
    run.report_text = "qvr_enterprise_report_20250314_093005_2.txt";
    run.started = "2025-03-14T09:30:05+01:00";
    run.finished = "2025-03-14T09:31:10+01:00";
    run.duration = 65s + 432'600us;  // rounds to 65.433
    run.host = "hunt-07";
    run.scanner_path = "C:\\Tools\\yr.exe";
    run.scanner_version = "yara-x 1.0.0";
    run.rules_path = "C:\\rules";
    run.options.exclusions = {"**\\WinSxS\\**"};
    run.options.threads = 4;
    run.options.defines = {{"filename", ExternalVariable::Type::text, "a \"b\""}};
    // Three cases in one list: a plain path with a hash, a path whose quote and line break need
    // escaping and whose hash is unknown, and a path with a lone 0xFF byte, which is not valid
    // UTF-8.
    run.rule_files = {{"C:\\rules\\a.yar", std::string(64, 'e')},
                      {"C:\\rules\\say \"hi\"\nnow.yara", std::nullopt},
                      {"C:\\rules\\bad\xFF.yar", std::string(64, '0')}};
    run.status = RunStatus::incomplete;
    run.files_scanned = std::nullopt;  // a failed target's count is unknown
    run.rule_warnings = {
        {"slow_pattern", "warning[slow_pattern]: slow pattern\n --> C:\\rules\\a.yar:1:2"}};
    // After path and status come exit code, files scanned, lines, matches, errors and first error.
    // The match range that follows them is left at its defaults here; the first target's end is
    // set further down.
    run.targets = {
        {"D:\\data", TargetStatus::scanned, 0, 5362, 12, 2, 0, std::nullopt},
        {"E:\\share", TargetStatus::failed, 1, std::nullopt, 3, 0, 2,
         "error: can't open `E:\\share`"},
        {"F:\\", TargetStatus::not_started, std::nullopt, 0, 0, 0, 0, std::nullopt},
    };
    // The channel is stored apart from the matches: the first match below has the bare text form
    // although the run as a whole says ndjson.
    run.channel = ScanChannel::ndjson;
    run.matches.push_back("Evil_Loader", "D:\\data\\a.exe");  // as a text line gives it
    RuleHit hit;
    hit.rule = "Evil_Loader";
    hit.rule_namespace = "default";
    hit.tags = {"loader"};
    hit.meta = {{"score", std::int64_t{95}}, {"raw", MetaBytes{"\x01\xFF"}}};
    // The second string has a key and a plaintext: 0x10 xor 0x21 is 0x31, the character "1". The
    // document gives the key in decimal, 33. The first string has neither, and its object then
    // leaves both keys out instead of writing null.
    hit.strings = {{"$a", 146, "-enc", std::nullopt, std::nullopt}, {"$x", 7, "\\x10", 0x21, "1"}};
    hit.strings_not_shown = 3;
    // Path first, then the hit. The two-string form above takes the rule first, so swapping the
    // arguments there would still compile.
    run.matches.push_back("D:\\data\\my b.dll", hit);
    run.files.add("D:\\data\\a.exe", FileEvidence{std::nullopt, "no such file"});
    run.files.add("D:\\data\\my b.dll",
                  FileEvidence{FileFacts{7, "2026-12-15T05:13:58Z", std::string(32, '5'),
                                         std::string(40, '1'), std::string(64, '2')},
                               {}});
    // The range's end is exclusive: 0 to 2 holds the matches at index 0 and 1, so both name
    // D:\data as their target. It must be set after the targets are assigned, as that assignment
    // replaces the whole list.
    run.targets[0].end_match = 2;
    // Two more of the same kind were counted, not kept.
    run.not_counted = {
        {{"Evil_Loader", "D:\\data\\rules\\a.yar", OwnFileKind::rule_file}, "D:\\data"}};
    run.not_counted_total = 3;
    return run;
}

// The whole document: key order, two-space indent, nulls, escapes, the duration's decimals,
// and invalid UTF-8 replaced, never passed through.
TEST(JsonReport, ComposesTheDocumentInItsFixedForm) {
    // The raw literal is broken off around the bad path because escapes mean nothing inside a raw
    // string. The ordinary literal between the two halves supplies EF BF BD, the UTF-8 form of
    // U+FFFD, which stands where the 0xFF byte was.
    const std::string expected = R"({
  "product": "QVR v2 - Quarn Threat Hunter",
  "version": "3.2.0",
  "report_text": "qvr_enterprise_report_20250314_093005_2.txt",
  "started": "2025-03-14T09:30:05+01:00",
  "finished": "2025-03-14T09:31:10+01:00",
  "duration_seconds": 65.433,
  "host": "hunt-07",
  "user": null,
  "scanner": {
    "path": "C:\\Tools\\yr.exe",
    "version": "yara-x 1.0.0"
  },
  "channel": "ndjson",
  "rules": {
    "path": "C:\\rules",
    "files": [
      {
        "path": "C:\\rules\\a.yar",
        "sha256": "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"
      },
      {
        "path": "C:\\rules\\say \"hi\"\nnow.yara",
        "sha256": null
      },
      {
        "path": "C:\\rules\\bad)"
                                 "\xEF\xBF\xBD"
                                 R"(.yar",
        "sha256": "0000000000000000000000000000000000000000000000000000000000000000"
      }
    ],
    "compile_error": null
  },
  "options": {
    "exclusions": [
      "**\\WinSxS\\**"
    ],
    "skip_larger": null,
    "timeout_seconds": null,
    "threads": 4,
    "cpu_limit": null,
    "path_as_namespace": false,
    "defines": [
      {
        "name": "filename",
        "type": "text",
        "value": "a \"b\""
      }
    ],
    "ignore_invalid_rules": false,
    "disabled_warnings": [],
    "relaxed_re_syntax": false
  },
  "status": "incomplete",
  "files_scanned": null,
  "files_matched": 2,
  "warnings": [
    {
      "code": "slow_pattern",
      "text": "warning[slow_pattern]: slow pattern\n --> C:\\rules\\a.yar:1:2"
    }
  ],
  "targets": [
    {
      "path": "D:\\data",
      "status": "scanned",
      "exit_code": 0,
      "files_scanned": 5362,
      "lines": 12,
      "matches": 2,
      "errors": 0,
      "first_error": null
    },
    {
      "path": "E:\\share",
      "status": "failed",
      "exit_code": 1,
      "files_scanned": null,
      "lines": 3,
      "matches": 0,
      "errors": 2,
      "first_error": "error: can't open `E:\\share`"
    },
    {
      "path": "F:\\",
      "status": "not started",
      "exit_code": null,
      "files_scanned": 0,
      "lines": 0,
      "matches": 0,
      "errors": 0,
      "first_error": null
    }
  ],
  "not_counted_total": 3,
  "not_counted": [
    {
      "rule": "Evil_Loader",
      "file": "D:\\data\\rules\\a.yar",
      "reason": "rule file in use",
      "target": "D:\\data"
    }
  ],
  "files": {
    "D:\\data\\a.exe": {
      "error": "no such file"
    },
    "D:\\data\\my b.dll": {
      "size": 7,
      "modified": "2026-12-15T05:13:58Z",
      "md5": "55555555555555555555555555555555",
      "sha1": "1111111111111111111111111111111111111111",
      "sha256": "2222222222222222222222222222222222222222222222222222222222222222"
    }
  },
  "files_not_listed": 0,
  "matches": [
    {
      "number": 1,
      "rule": "Evil_Loader",
      "file": "D:\\data\\a.exe",
      "target": "D:\\data",
      "namespace": null,
      "tags": null,
      "meta": null,
      "strings": null,
      "strings_not_shown": null
    },
    {
      "number": 2,
      "rule": "Evil_Loader",
      "file": "D:\\data\\my b.dll",
      "target": "D:\\data",
      "namespace": "default",
      "tags": [
        "loader"
      ],
      "meta": [
        [
          "score",
          95
        ],
        [
          "raw",
          [
            1,
            255
          ]
        ]
      ],
      "strings": [
        {
          "identifier": "$a",
          "offset": 146,
          "data": "-enc"
        },
        {
          "identifier": "$x",
          "offset": 7,
          "data": "\\x10",
          "xor_key": 33,
          "plaintext": "1"
        }
      ],
      "strings_not_shown": 3
    }
  ]
}
)";
    // Compared as text and not as parsed JSON, so key order, indentation and the final line break
    // count too.
    EXPECT_EQ(compose_json_report(sample_run()), expected);
}

// A match's rule and file are escaped exactly as the library escapes the rest of the
// document: quotes, backslashes, control characters, DEL, UTF-8 and bytes that aren't UTF-8.
TEST(JsonReport, MatchTextEscapedAsTheRestOfTheDocument) {
    // The text with a NUL is built with its length, 5, since the constructor without one would
    // stop at the NUL. The text that starts with "bad" holds two bytes that can't occur in UTF-8
    // and ends in a lead byte whose continuation is missing.
    const std::string texts[] = {
        "plain",   "C:\\dir\\a \"b\".exe",     "tab\there\r\n",    std::string("nul\0x", 5),
        "del\x7F", "caf\xC3\xA9/\xE7\x94\xB0", "bad\xFF\xFEz\xC3", "\x01\x1F/",
        ""};
    RunRecord run;
    run.targets = {{"/t", TargetStatus::scanned, 0, 1, 9, std::size(texts), 0, std::nullopt}};
    // The same text serves as rule and as file, so one search below checks the escaping of both
    // fields.
    for (const std::string& text : texts) run.matches.push_back(text, text);
    const std::string doc = compose_json_report(run);
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        // The arguments ask for compact output, UTF-8 left unescaped and bad bytes replaced. With
        // the default error handler, dump would throw on the texts that aren't UTF-8.
        const std::string escaped = nlohmann::ordered_json(texts[i]).dump(
            -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        // The number is part of the searched text, which ties the escaped form to its own match:
        // index 0 must appear under number 1. Without it, a match could be wrong and still pass on
        // the text of another.
        EXPECT_NE(doc.find("\"number\": " + std::to_string(i + 1) + ",\n      \"rule\": " +
                           escaped + ",\n      \"file\": " + escaped + ",\n"),
                  std::string::npos)
            << escaped;
    }
}

// Metadata is the rule author's text: every type and hostile strings read back as given,
// typed, in order, a repeated key kept; the strings left out when they were not asked for;
// files past the limit counted.
TEST(JsonReport, EvidenceReadsBackAsTheScannerGaveIt) {
    // Quotes and braces that would close the object early, a forged line, a NUL, a bidirectional
    // control and a terminal escape. The fourth text is split in two because a hex escape takes in
    // all hex digits that follow, and the "e" of "exe" is one.
    const std::string hostile[] = {"\"}, \"x\": {\"", "line\n[2] Rule: Fake",
                                   std::string("nul\0after", 9),
                                   "\xE2\x80\xAE"
                                   "exe.pdf",
                                   "</script>\x1B[2J"};
    RuleHit hit;
    hit.rule = "Web_Shell";
    hit.rule_namespace = "ns\"1";
    hit.tags = {hostile[0], hostile[1]};
    // Five entries under the same key. They survive because metadata is written as a list of
    // pairs; an object would keep one value per key when read back.
    for (const std::string& text : hostile) hit.meta.push_back({"description", text});
    // The two ends of the 64-bit range show that integers don't pass through a double on the way,
    // which can't hold the maximum exactly.
    hit.meta.push_back({"min", std::numeric_limits<std::int64_t>::min()});
    hit.meta.push_back({"max", std::numeric_limits<std::int64_t>::max()});
    hit.meta.push_back({"real", 0.5});
    hit.meta.push_back({"nan", std::numeric_limits<double>::quiet_NaN()});
    hit.meta.push_back({"flag", false});
    // The length is given because the first byte is a NUL. The bytes read back as the numbers 0
    // and 255.
    hit.meta.push_back({"raw", MetaBytes{std::string("\0\xFF", 2)}});
    // The offset is 2^33, or 8589934592, so a 32-bit offset anywhere on the way would lose it.
    hit.strings = {{"$s", 4'294'967'296ULL * 2, hostile[1], std::nullopt, std::nullopt}};
    hit.strings_not_shown = 40;

    for (const bool strings_shown : {true, false}) {
        SCOPED_TRACE(strings_shown);
        // A name that would end its key early or break its line.
        const std::string shell_file = "/t/\"a\":{\n\xE2\x80\xAE.php\\";
        RunRecord run;
        run.targets = {{"/t", TargetStatus::scanned, 0, 9, 9, 2, 0, std::nullopt}};
        run.matches.push_back(shell_file, hit);
        run.matches.push_back("No_Evidence", "/t/b");
        run.strings_shown = strings_shown;
        // Room for one file. The second one added is counted but not listed, which gives
        // files_matched 2 and files_not_listed 1 below.
        run.files = MatchedFiles(1);
        run.files.add(shell_file, FileEvidence{std::nullopt, "changed while it was read"});
        run.files.add("/t/b");
        // Parsing is a check of its own: if a hostile text broke the document's syntax, parse
        // would throw and the test would fail here.
        const auto doc = nlohmann::json::parse(compose_json_report(run));

        EXPECT_EQ(doc["files_matched"], 2);
        EXPECT_EQ(doc["files_not_listed"], 1);
        // The file's name is a key of this object, so this also shows that keys are escaped like
        // values.
        EXPECT_EQ(doc["files"],
                  (nlohmann::json{{shell_file, {{"error", "changed while it was read"}}}}));
        const auto& m = doc["matches"][0];
        EXPECT_EQ(m["rule"], "Web_Shell");
        EXPECT_EQ(m["namespace"], "ns\"1");
        EXPECT_EQ(m["tags"], (nlohmann::json{hostile[0], hostile[1]}));
        ASSERT_EQ(m["meta"].size(), hit.meta.size());
        for (std::size_t i = 0; i < std::size(hostile); ++i)
            EXPECT_EQ(m["meta"][i], (nlohmann::json{"description", hostile[i]})) << i;
        // Entries 0 to 4 are the descriptions checked above. The typed ones follow in the order
        // they were pushed, from 5, the minimum, to 10, the raw bytes.
        const auto& typed = m["meta"];
        EXPECT_EQ(typed[5][1].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
        EXPECT_EQ(typed[6][1].get<std::int64_t>(), std::numeric_limits<std::int64_t>::max());
        EXPECT_EQ(typed[7][1], 0.5);
        EXPECT_TRUE(typed[8][1].is_null()) << "NaN has no JSON form";
        EXPECT_EQ(typed[9][1], false);
        EXPECT_EQ(typed[10][1], (nlohmann::json{0, 255}));
        if (strings_shown) {
            // The outermost braces make a list of one object. Comparing the whole object also
            // shows that xor_key and plaintext are absent for a string without them.
            EXPECT_EQ(m["strings"], (nlohmann::json{{{"identifier", "$s"},
                                                     {"offset", 4'294'967'296ULL * 2},
                                                     {"data", hostile[1]}}}));
            EXPECT_EQ(m["strings_not_shown"], 40);
        } else {
            // Null and not an empty list or 0, so a reader can tell strings that were not asked
            // for from a match that had none.
            EXPECT_TRUE(m["strings"].is_null());
            EXPECT_TRUE(m["strings_not_shown"].is_null());
        }
        // The second match was added with just a rule and a path, so its evidence is null whether
        // strings are shown or not.
        for (const char* key : {"namespace", "tags", "meta", "strings", "strings_not_shown"})
            EXPECT_TRUE(doc["matches"][1][key].is_null()) << key;
    }
}

// Each match names the target whose range of the run's matches holds it, a target without
// matches between two with them included.
TEST(JsonReport, EachMatchNamesTheTargetWhoseRangeHoldsIt) {
    RunRecord run;
    // The last two numbers are the half-open match ranges: 0 to 1, 1 to 1, 1 to 3 and 3 to 3.
    // Index 1 is the start of both /b and /c, but /b's range is empty, so the match belongs to /c.
    // A search by start alone could pick /b.
    run.targets = {
        {"/a", TargetStatus::scanned, 0, 1, 1, 1, 0, std::nullopt, 0, 1},
        {"/b", TargetStatus::scanned, 0, 1, 0, 0, 0, std::nullopt, 1, 1},
        {"/c", TargetStatus::stopped, std::nullopt, std::nullopt, 2, 2, 0, std::nullopt, 1, 3},
        {"/d", TargetStatus::not_started, std::nullopt, 0, 0, 0, 0, std::nullopt, 3, 3}};
    run.matches = {{"R1", "/a/1"}, {"R2", "/c/1"}, {"R3", "/c/2"}};
    const auto doc = nlohmann::ordered_json::parse(compose_json_report(run));
    ASSERT_EQ(doc["matches"].size(), 3u);
    EXPECT_EQ(doc["matches"][0]["target"], "/a");
    EXPECT_EQ(doc["matches"][1]["target"], "/c");
    EXPECT_EQ(doc["matches"][2]["target"], "/c");
}

// The matches' evidence is written by hand: every shape of it reads back as the library
// itself prints the same document, byte for byte.
TEST(JsonReport, EvidenceIsLaidOutAsTheLibraryPrintsIt) {
    RuleHit bare;  // no namespace, empty lists
    bare.rule = "Bare";
    RuleHit full;
    full.rule = "Full";
    full.rule_namespace = "n\xC3\xA9";
    full.tags = {"a", "b\"c", ""};
    // One value for each form metadata can take here: none, real, integer, flag, bytes and text.
    // The real has a negative exponent, which shows whether numbers are printed in the library's
    // own notation.
    full.meta = {{"none", std::monostate{}}, {"real", -2.5e-300},
                 {"int", std::int64_t{-7}},  {"no", false},
                 {"empty", MetaBytes{}},     {"bytes", MetaBytes{"\x7F"}},
                 {"text", "\t\x01"}};
    full.strings = {{"$a", 0, "", std::nullopt, std::nullopt}, {"$b", 9, "x", 0, ""}};
    for (const bool strings_shown : {true, false}) {
        RunRecord run;
        run.strings_shown = strings_shown;
        run.targets = {{"/t", TargetStatus::scanned, 0, 3, 3, 3, 0, std::nullopt}};
        run.matches.push_back("/t/1", bare);
        run.matches.push_back("/t/2", full);
        run.matches.push_back("Text", "/t/3");
        const std::string doc = compose_json_report(run);
        // Reading the document and printing it again must change nothing. ordered_json keeps the
        // keys in the order read, where plain json would sort them, and dump adds no line break at
        // the end, hence the one appended. This proves the layout but not the values, which the
        // tests above check.
        EXPECT_EQ(doc, nlohmann::ordered_json::parse(doc).dump(2) + "\n") << doc;
    }
}

TEST(JsonReport, EmptyListsStayArraysAndStatusesReadAsWords) {
    // Apart from the status and one target, the record keeps its defaults, so the checks below
    // also pin down what an untouched record reports.
    RunRecord run;
    run.status = RunStatus::stopped;
    run.targets = {
        {"/a", TargetStatus::stopped, std::nullopt, std::nullopt, 5, 0, 0, std::nullopt}};
    const auto doc = nlohmann::ordered_json::parse(compose_json_report(run));
    EXPECT_EQ(doc["status"], "stopped");
    EXPECT_EQ(doc["targets"][0]["status"], "stopped");
    EXPECT_TRUE(doc["targets"][0]["exit_code"].is_null());
    EXPECT_TRUE(doc["rules"]["files"].is_array());
    EXPECT_TRUE(doc["rules"]["files"].empty());
    EXPECT_TRUE(doc["matches"].is_array());
    EXPECT_TRUE(doc["matches"].empty());
    EXPECT_TRUE(doc["not_counted"].is_array());
    EXPECT_TRUE(doc["not_counted"].empty());
    EXPECT_EQ(doc["not_counted_total"], 0);
    EXPECT_EQ(doc["duration_seconds"], 0.0);
    EXPECT_EQ(doc["channel"], "text");
    // Files are keyed by path, so with none the value is an empty object, unlike the empty lists
    // above.
    EXPECT_EQ(doc["files"], nlohmann::ordered_json::object());
    EXPECT_EQ(doc["files_matched"], 0);
}

// How the job's outcome reads in the report: each target's status and exit code, the
// targets never begun, and the run's status.
TEST(JsonReport, TargetsAndStatusFromTheJobsOutcome) {
    // Builds the outcome of a target that was begun, with the same counts in every case; the exit,
    // the cut and the errors are what vary.
    const auto begun = [](ExitStatus exit, bool cut_short, std::uint64_t errors,
                          std::string first_error) {
        target_outcome t;
        t.target = "/t";
        t.lines_count = 7;
        // A target cut short or failed knows only a lower bound of its files.
        t.files = FilesScanned(40, cut_short || !exit.success());
        t.match_count = 2;
        t.first_match = 3;  // the run's matches 4 and 5
        t.exit = exit;
        t.cut_short = cut_short;
        // A process that was killed is not counted as failed, although its exit is no success
        // either. That keeps a stopped target apart from a crashed one.
        t.failed = !exit.success() && !exit.killed;
        t.error_count = errors;
        t.first_error = std::move(first_error);
        return t;
    };
    // Signal 9 with the killed flag set, for the stopped case. The crashed case has a signal too,
    // but without the flag, and must read as failed.
    ExitStatus killed = ExitStatus::signalled(9);
    killed.killed = true;
    struct Case {
        const char* name;
        target_outcome outcome;
        TargetRecord record;
        RunStatus run;
    };
    // A target's status and the run's status are separate: with exit code 0 and three errors, the
    // target is still scanned but the run is incomplete.
    const Case cases[] = {
        {"scanned",
         begun(ExitStatus::exited(0), false, 0, ""),
         {"/t", TargetStatus::scanned, 0, 40, 7, 2, 0, std::nullopt},
         RunStatus::completed},
        {"scanned with errors",
         begun(ExitStatus::exited(0), false, 3, "error: x"),
         {"/t", TargetStatus::scanned, 0, 40, 7, 2, 3, "error: x"},
         RunStatus::incomplete},
        {"failed with a code",
         begun(ExitStatus::exited(1), false, 1, "error[E014]: bad"),
         {"/t", TargetStatus::failed, 1, std::nullopt, 7, 2, 1, "error[E014]: bad"},
         RunStatus::incomplete},
        {"Windows status past 2^31",
         begun(ExitStatus::exited(0xC0000005u), false, 0, ""),
         {"/t", TargetStatus::failed, 0xC0000005LL, std::nullopt, 7, 2, 0, std::nullopt},
         RunStatus::incomplete},
        {"crashed: a signal has no code",
         begun(ExitStatus::signalled(11), false, 0, ""),
         {"/t", TargetStatus::failed, std::nullopt, std::nullopt, 7, 2, 0, std::nullopt},
         RunStatus::incomplete},
        {"stopped",
         begun(killed, true, 0, ""),
         {"/t", TargetStatus::stopped, std::nullopt, std::nullopt, 7, 2, 0, std::nullopt},
         RunStatus::stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scan_outcome outcome;
        // Two targets were asked for and one was begun. The outcome holds just the begun one, so
        // target_records has to take the second from the list of paths.
        outcome.target_count = 2;
        outcome.targets = {c.outcome};
        outcome.stopped = c.outcome.cut_short;
        const auto records = target_records({"/t", "/never"}, outcome);
        ASSERT_EQ(records.size(), 2u);
        const TargetRecord& r = records[0];
        EXPECT_EQ(r.path, c.record.path);
        EXPECT_EQ(r.status, c.record.status);
        // The code past 2^31 must stay positive: 0xC0000005 is 3221225477, which a signed 32-bit
        // integer would turn into -1073741819.
        EXPECT_EQ(r.exit_code, c.record.exit_code);
        // The 40 files appear only where the count is exact. For a target that failed or was cut
        // short, 40 is a lower bound and the record has no number.
        EXPECT_EQ(r.files_scanned, c.record.files_scanned);
        EXPECT_EQ(r.lines, c.record.lines);
        EXPECT_EQ(r.matches, c.record.matches);
        EXPECT_EQ(r.first_match, 3u);
        // The first match at index 3 plus two matches gives 5, one past the last.
        EXPECT_EQ(r.end_match, 5u);
        EXPECT_EQ(r.errors, c.record.errors);
        // An empty error text in the outcome becomes no value in the record, which the document
        // shows as null.
        EXPECT_EQ(r.first_error, c.record.first_error);
        EXPECT_EQ(records[1].path, "/never");
        EXPECT_EQ(records[1].status, TargetStatus::not_started);
        EXPECT_EQ(records[1].exit_code, std::nullopt);
        EXPECT_EQ(records[1].files_scanned, 0u);  // nothing scanned there
        EXPECT_EQ(run_status(outcome), c.run);
    }
    // With no target in the outcome there is no exit to judge by, so the stopped flag alone must
    // decide.
    scan_outcome never_begun;
    never_begun.target_count = 1;
    never_begun.stopped = true;  // Stop before the first target
    EXPECT_EQ(run_status(never_begun), RunStatus::stopped);
}

// The suffix "_2" belongs to the stem and stays; just the extension changes. Both separators are
// tried as plain text, whatever system the test runs on.
TEST(JsonReport, PathTakesTheTextReportsStem) {
    EXPECT_EQ(json_report_path("/r/qvr_enterprise_report_20250314_093005.txt"),
              "/r/qvr_enterprise_report_20250314_093005.json");
    EXPECT_EQ(json_report_path("C:\\r\\qvr_enterprise_report_20250314_093005_2.txt"),
              "C:\\r\\qvr_enterprise_report_20250314_093005_2.json");
}

// "_2" pairs with "_2"; a stem whose JSON file is left over counts as taken; an existing
// JSON file is never replaced.
TEST(JsonReport, PairsWithTheTextReportAndNeverOverwrites) {
    test::TempDir out;
    const std::string stamp = "20250314_093005";
    // The plain stem is taken by a text report and "_2" by a JSON file alone, so the first stem
    // free for both files is "_3".
    test::write_file(out, "qvr_enterprise_report_" + stamp + ".txt", "earlier");
    test::write_file(out, "qvr_enterprise_report_" + stamp + "_2.json", "orphan");

    const std::string text = write_report(out.str(), stamp, "report");
    EXPECT_EQ(text, out.file("qvr_enterprise_report_" + stamp + "_3.txt"));
    // The name comes from the text report's path and is not searched for again, which is what
    // keeps the two files paired.
    EXPECT_EQ(write_json_report(text, "{}\n"),
              out.file("qvr_enterprise_report_" + stamp + "_3.json"));
    // Read as raw bytes, because the line break of the composed text is written as the platform's
    // own separator.
    EXPECT_EQ(read_file_bytes(out.file("qvr_enterprise_report_" + stamp + "_3.json")),
              std::string("{}") + std::string(line_separator()));

    try {
        // The same text path leads to the same JSON name, which now exists. The call must throw;
        // should it return, the next line records the failure and the checks after the try block
        // still run.
        write_json_report(text, "{\"again\": 1}\n");
        ADD_FAILURE() << "an existing JSON report was replaced";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::file_exists);
        // The message has to name the file, so that whoever reads the error knows which one was in
        // the way.
        EXPECT_NE(std::string(e.what()).find(json_report_path(text)), std::string::npos)
            << e.what();
    }
    // The refused write must also leave the first content whole: neither emptied nor partly
    // overwritten.
    EXPECT_EQ(read_file_bytes(json_report_path(text)),
              std::string("{}") + std::string(line_separator()));
    EXPECT_EQ(read_file_bytes(out.file("qvr_enterprise_report_" + stamp + "_2.json")), "orphan");
}

}  // namespace
}  // namespace qvr
