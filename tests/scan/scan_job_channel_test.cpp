// The job over the scanner's machine channel: fake_yr speaking it (floods, hostile names,
// records cut or replaced by text, a name yr can't give) and the real engine's stand-in,
// whose console and report must be those of the text channel for a complete, clean run.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "deadline.h"
#include "fake_yr_script.h"
#include "job_thread.h"
#include "platform/text_file.h"
#include "scan/json_report.h"
#include "scan/scan_job.h"
#include "scan/visible_text.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// What one job leaves behind: its console messages, the report's path and both reports' contents.
// A report that could not be read leaves its member empty, or null for the JSON, and the checks on
// it then fail.
struct JobRun {
    std::vector<ConsoleMessage> messages;
    std::string report_file;
    std::string text_report;
    Json json;

    // Messages of one tag in the order they came, without those marked done.
    std::vector<std::string> texts(MessageTag tag) const {
        std::vector<std::string> out;
        for (const ConsoleMessage& m : messages)
            if (m.tag == tag && !m.done) out.push_back(m.text);
        return out;
    }
    // Looks for a part in the text of every message, whatever its tag, so it proves that something
    // was said but not where.
    bool says(std::string_view part) const {
        return std::any_of(messages.begin(), messages.end(), [&](const ConsoleMessage& m) {
            return m.text.find(part) != std::string::npos;
        });
    }
};

// Runs a whole job on the calling thread. The queue is emptied only after run_scan_job returns, so
// nothing takes messages out while the job is adding them.
JobRun run_job(const ScanConfig& cfg, bool with_strings = true) {
    // Room for every message of the largest run here: the job is run on this thread.
    auto state = std::make_shared<JobState>(std::size_t{1} << 18);
    state->is_running = true;
    state->with_strings = with_strings;
    run_scan_job(state, cfg);
    JobRun run;
    run.messages = state->queue.take_all();
    run.report_file = state->result.text_report;
    // The JSON report's path is derived from the text report's. Bytes that are no valid JSON make
    // parse throw, which fails the calling test.
    if (const auto text = read_file_bytes(run.report_file)) run.text_report = *text;
    if (const auto json = read_file_bytes(json_report_path(run.report_file)))
        run.json = Json::parse(*json);
    return run;
}

// fake_yr answering its version as a yr that has the machine channel.
std::string channel_fake_yr(const test::TempDir& dir) {
    // Its own name kept (".exe" on Windows); it reads the version beside it.
    const fs::path copy = dir.path() / fs::path(test::fake_yr_path()).filename();
    // A copy in the test's own folder can have its own version file. One placed beside the shared
    // fake_yr would also be seen by tests that run that one directly.
    fs::copy_file(test::fake_yr_path(), copy);
    // concat adds to the whole name, so an ".exe" is kept. It changes the path it is called on,
    // hence the temporary copy. The stream closes at the end of the statement, before the program
    // can be run.
    std::ofstream(fs::path(copy).concat(".version")) << "out yara-x-cli 1.5.0\n";
    return copy.string();
}

// Names with a line break, a carriage return and a right-to-left override (E2 80 AE) must reach
// the JSON byte for byte, while the console shows them through visible_text.
TEST(ScanJobChannel, RecordsAreFilesAndMatchesUnderTheirExactNames) {
    test::TempDir dir;
    const std::string yr = channel_fake_yr(dir);
    const std::string rules = test::write_file(dir, "r.yar", "rule r { condition: true }\n");
    // The doubled backslashes put an escape into the script, not the byte itself: the script holds
    // a backslash and an "n", and fake_yr makes the line break of it. A real line break here would
    // split the script's line.
    const std::string target = test::write_fake_yr_script(
        dir, "t.txt",
        {"clean /data/clean.bin", "hit Evil /data/line\\nbreak.exe", "hit Evil /data/cr\\rname.exe",
         "hit Evil /data/\\xe2\\x80\\xaegpj.exe", "hit Other /data/plain.exe",
         "err warning: something the scanner says"});
    test::TempDir out;
    const JobRun run = run_job({yr, rules, {target}, out.str()});

    const std::vector<std::string> exact = {"/data/line\nbreak.exe", "/data/cr\rname.exe",
                                            "/data/\xE2\x80\xAEgpj.exe", "/data/plain.exe"};
    const std::vector<std::string> rule_of = {"Evil", "Evil", "Evil", "Other"};
    std::vector<std::string> expected_matches;
    for (std::size_t i = 0; i < exact.size(); ++i)
        expected_matches.push_back("[" + std::to_string(i + 1) + "] " + visible_text(exact[i]) +
                                   "\n    Rule : " + rule_of[i]);
    std::vector<std::string> matches = run.texts(MessageTag::match);
    // Other messages carry the match tag too, so only those that start with a number in brackets
    // are kept for the comparison.
    matches.erase(std::remove_if(matches.begin(), matches.end(),
                                 [](const std::string& t) { return !t.starts_with("["); }),
                  matches.end());
    EXPECT_EQ(matches, expected_matches);
    // Five records, so five files, told by the scanner itself.
    EXPECT_TRUE(run.says("Files.................... 5"));
    EXPECT_TRUE(run.says("Progress................. 100%"));
    // Without this the test could pass on the text channel and prove nothing about records.
    EXPECT_EQ(run.json["channel"], "ndjson");
    EXPECT_EQ(run.json["status"], "completed");
    // An ASSERT, because the loop below indexes as many matches as there are names.
    ASSERT_EQ(run.json["matches"].size(), exact.size());
    for (std::size_t i = 0; i < exact.size(); ++i) {
        EXPECT_EQ(run.json["matches"][i]["file"], exact[i]) << i;
        EXPECT_EQ(run.json["matches"][i]["rule"], rule_of[i]) << i;
        EXPECT_EQ(run.json["matches"][i]["namespace"], "default") << i;
    }
}

// Each script breaks the record stream in another way. What could be read is still reported, the
// run is marked incomplete, and the target keeps the error.
TEST(ScanJobChannel, WhatCanNotBeReadIsAScannerErrorNeverDropped) {
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::size_t threats;  // kept all the same
        const char* error;    // the console's first error, its start
    };
    // In the first case 2 threats are kept: Evil from the whole record and X, whose object was
    // closed before the cut.
    const Case cases[] = {
        {"a record cut by a crash",
         {"hit Evil /data/a.exe",
          "raw {\"path\":\"/data/b.exe\",\"rules\":[{\"identifier\":\"X\"},{", "abort"},
         2,  // the cut record's whole rule X too
         "error: a record of the scanner could not be read (not whole JSON (cut short, or text "
         "where a record was expected)): {\"path\":\"/data/b.exe\""},
        {"text where a record was expected",
         {"out {this is no JSON", "hit Evil /data/a.exe"},
         1,
         "error: a record of the scanner could not be read (not whole JSON (cut short, or text "
         "where a record was expected)): {this is no JSON"},
        {"JSON that is no record",
         {"out {\"path\":[1],\"rules\":[]}"},
         0,
         "error: a record of the scanner could not be read (JSON, but not the record of a file "
         "scanned)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New folders for each case: copy_file fails where the copy already exists, and
        // channel_fake_yr copies under the same name each time.
        test::TempDir dir;
        const std::string yr = channel_fake_yr(dir);
        const std::string rules = test::write_file(dir, "r.yar", "rule r { condition: true }\n");
        std::string script;
        for (const std::string& line : c.script) script += line + "\n";
        const std::string target = test::write_file(dir, "t.txt", script);
        test::TempDir out;
        const JobRun run = run_job({yr, rules, {target}, out.str()});
        EXPECT_EQ(run.json["matches"].size(), c.threats);
        EXPECT_EQ(run.json["status"], "incomplete");
        ASSERT_EQ(run.json["targets"].size(), 1u);
        // Only the start is compared, since the error goes on with text taken from the record.
        EXPECT_TRUE(run.json["targets"][0]["first_error"].get<std::string>().starts_with(c.error))
            << run.json["targets"][0]["first_error"];
        // The console has to warn as well, so that nobody takes the matches shown for the full
        // result.
        EXPECT_TRUE(run.says("[!] This scan is INCOMPLETE"));
    }
}

// The bad name holds the single byte FF, which is not valid UTF-8. The job has to notice that the
// records stopped there, scan the target again as text, and join both results without a gap or a
// repeat.
TEST(ScanJobChannel, ANameYrCanNotGiveHasItsTargetScannedAgainOnText) {
    test::TempDir dir;
    const std::string yr = channel_fake_yr(dir);
    const std::string rules = test::write_file(dir, "r.yar", "rule r { condition: true }\n");
    // fake_yr ends its records as yr does at the name that is no UTF-8; as text it goes on.
    const std::string target = test::write_fake_yr_script(
        dir, "t.txt",
        {"hit Evil /data/before.exe", "hit Evil /data/bad\\xff.exe", "hit Evil /data/after.exe"});
    test::TempDir out;
    const JobRun run = run_job({yr, rules, {target}, out.str()});
    EXPECT_TRUE(run.says("scanned again on the text channel"));
    // Each match once: the one before the name from the records, the rest from the text.
    std::vector<std::string> files;
    for (const auto& m : run.json["matches"]) files.push_back(m["file"]);
    // On the text channel the bad byte arrives as U+FFFD, so that name is no longer exact.
    EXPECT_EQ(files, (std::vector<std::string>{"/data/before.exe", "/data/bad\xEF\xBF\xBD.exe",
                                               "/data/after.exe"}));
    // The second scan meets before.exe again. Were it counted twice, after.exe would be number 4,
    // so both checks together show that the repeat was left out.
    EXPECT_TRUE(run.says("[3] /data/after.exe"));
    EXPECT_FALSE(run.says("[4]"));
    // Falling back to text is no error: the run still counts as completed.
    EXPECT_EQ(run.json["status"], "completed");
}

// 100,000 hits and 5,000 clean files make 105,000 files, a number that is grouped, while the
// matches are written plain. run_job's queue has room for 262,144 messages, so the flood fits
// although nobody empties it meanwhile.
TEST(ScanJobChannel, AFloodOfRecords) {
    test::TempDir dir;
    const std::string yr = channel_fake_yr(dir);
    const std::string rules = test::write_file(dir, "r.yar", "rule r { condition: true }\n");
    const std::string target = test::write_fake_yr_script(
        dir, "t.txt", {"hitrepeat 100000 Evil /data/f{i}.exe", "cleanrepeat 5000 /data/c{i}"});
    test::TempDir out;
    const JobRun run = run_job({yr, rules, {target}, out.str()});
    EXPECT_TRUE(run.says("[100000] /data/f100000.exe\n    Rule : Evil"));
    EXPECT_TRUE(run.says("Files.................... 105,000"));
    EXPECT_TRUE(run.says("Matches.................. 100000"));
    EXPECT_EQ(run.json["matches"].size(), 100000u);
}

// Stop while the records come: what was told is kept, the count a lower bound.
TEST(ScanJobChannel, AStopKeepsWhatTheRecordsToldSoFar) {
    test::TempDir dir;
    const std::string yr = channel_fake_yr(dir);
    const std::string rules = test::write_file(dir, "r.yar", "rule r { condition: true }\n");
    // Three clean files and one hit are told before the script hangs, so the scanner is still
    // running when the stop comes.
    const std::string target = test::write_fake_yr_script(
        dir, "t.txt", {"cleanrepeat 3 /data/c{i}", "hit Evil /data/a.exe", "hang"});
    test::TempDir out;
    // The default queue is enough here, as JobThread takes messages out while the job runs.
    auto state = std::make_shared<JobState>();
    test::JobThread job(state, {yr, rules, {target}, out.str()});
    // Waiting for the first match makes sure that records have arrived before the stop; stopping
    // earlier could leave nothing to keep.
    ASSERT_TRUE(job.collect_until_match(1));
    // The walk finds the one script file; the scanner told of four: never "of" fewer.
    EXPECT_TRUE(test::eventually([&] {
        // The job's own thread updates the progress, so the text is polled until it fits rather
        // than read once.
        return files_progress_text(state->progress.snapshot()) == "files 4 of 4";
    })) << files_progress_text(state->progress.snapshot());
    job.stop();
    // The messages and the result are read only after the join, when the job no longer changes
    // them.
    ASSERT_TRUE(job.join());
    const auto& got = job.messages();
    // Unlike JobRun::says, this compares the whole message, so "at least 4" can't pass as part of
    // another text.
    const auto said = [&](std::string_view text) {
        return std::any_of(got.begin(), got.end(),
                           [&](const ConsoleMessage& m) { return m.text == text; });
    };
    EXPECT_TRUE(said("Progress................. stopped"));
    EXPECT_TRUE(said("Files.................... at least 4"));
    EXPECT_TRUE(said("Matches.................. 1"));
    EXPECT_EQ(state->result.status, RunStatus::stopped);
}

// A compile that takes long says so every five seconds, before the rules' line.
TEST(ScanJobChannel, ALongCompileSaysHowLongItTakes) {
    // The script beside the rules, named after them with ".compile", steers fake_yr's compile
    // step. Its 5600 ms pass the five-second mark once and stay well short of ten, so one progress
    // line is due. The test really takes that long.
    test::TempDir dir;
    const std::string rules = test::write_file(dir, "r.yar", "rule r { condition: true }\n");
    test::write_fake_yr_script(dir, "r.yar.compile", {"sleep 5600"});
    const std::string target = test::write_fake_yr_script(dir, "t.txt", {"hit Evil /data/a"});
    test::TempDir out;
    const JobRun run = run_job({test::fake_yr_path(), rules, {target}, out.str()});
    const std::vector<std::string> info = run.texts(MessageTag::info);
    // An ASSERT, because the two lines below index the list.
    ASSERT_GE(info.size(), 2u);
    EXPECT_EQ(info[0], "Compiling Rules........... 0:00:05");
    EXPECT_EQ(info[1], "\nLoading Rules............. OK");
}

// A yr over the real engine that answers its version as one with the machine channel, or
// as one without it: the same engine either way.
std::string yr_yarax_as(const test::TempDir& dir, const char* version) {
    // The version is part of the file name, so two wrappers can lie in one folder.
    const std::string path = dir.file(std::string("yr-") + version);
    test::write_file(dir, std::string("yr-") + version,
                     std::string("#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'yara-x-cli ") +
                         version + "'; exit 0; fi\nexec '" + YR_YARAX_PATH + "' \"$@\"\n");
    // A newly written file has no right to be executed, and the job could not start it.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// What differs between two runs of the same scan: the time and the report's name.
std::vector<std::string> steady_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    // "<=" also takes the piece after the last line break: "a\n" gives "a" and an empty line, so
    // texts that differ only in a final line break stay different.
    while (from <= text.size()) {
        std::size_t to = text.find('\n', from);
        if (to == std::string::npos) to = text.size();
        std::string line = text.substr(from, to - from);
        // Lines are dropped by how they start, so a path or rule name that holds one of these
        // words further in is still compared.
        if (!line.starts_with("Duration") && !line.starts_with("Report Saved") &&
            !line.starts_with("Scan Date") && !line.starts_with("Date"))
            out.push_back(line);
        from = to + 1;
    }
    return out;
}

// Puts all messages into one list of lines. Tags and the borders between messages are lost on
// purpose: two messages "a" and "b" equal one message "a\nb".
std::vector<std::string> steady_console(const JobRun& run) {
    std::vector<std::string> out;
    for (const ConsoleMessage& m : run.messages)
        for (std::string& line : steady_lines(m.text)) out.push_back(std::move(line));
    return out;
}

// The same engine, rules and target are run twice, and only the version answered differs. It alone
// picks the channel, so any other difference in the output comes from how the job reads that
// channel.
TEST(ScanJobChannel, RealEngineGivesTheTextChannelsConsoleAndReport) {
#ifdef _WIN32
    GTEST_SKIP() << "the stand-in's wrapper is a shell script";
#else
    if (std::string_view(YR_YARAX_PATH).empty())
        GTEST_SKIP() << "node is not installed, so the YARA-X stand-in for yr can't run";
    test::TempDir dir;
    const std::string rules =
        test::write_file(dir, "r.yar", "rule Marker { strings: $m = \"QVRMARK\" condition: $m }\n");
    fs::create_directories(dir.path() / "t" / "sub");
    test::write_file(dir, "t/hit.bin", "xx QVRMARK xx");
    test::write_file(dir, "t/sub/clean.bin", "nothing here");
    test::write_file(dir, "t/sub/clean2.bin", "nor here");
    // Each run gets its own report folder, so neither run's report can affect the other's name.
    test::TempDir out_text;
    test::TempDir out_records;
    const JobRun text =
        run_job({yr_yarax_as(dir, "0.10.0"), rules, {dir.file("t")}, out_text.str()});
    const JobRun records =
        run_job({yr_yarax_as(dir, "1.5.0"), rules, {dir.file("t")}, out_records.str()});
    EXPECT_EQ(text.json["channel"], "text");
    EXPECT_EQ(records.json["channel"], "ndjson");
    EXPECT_TRUE(records.says("Files.................... 3"));
    EXPECT_TRUE(records.says("] " + dir.file("t") + "/hit.bin\n    Rule : Marker"));
    EXPECT_EQ(steady_console(records), steady_console(text));
    // The text report alike up to the evidence, which only the records carry in full.
    const auto head = [](const std::string& report) {
        // A report without the section is compared whole: find then gives npos, and substr takes
        // everything.
        return steady_lines(report.substr(0, report.find("\nEvidence:")));
    };
    EXPECT_EQ(head(records.text_report), head(text.text_report));
    EXPECT_EQ(records.json["files_scanned"], text.json["files_scanned"]);
    EXPECT_EQ(records.json["targets"], text.json["targets"]);
    ASSERT_EQ(records.json["matches"].size(), 1u);
    // "xx " puts three bytes before the marker, and offsets count from 0.
    EXPECT_EQ(records.json["matches"][0]["strings"][0]["offset"], 3);
#endif
}

// Each hit with its evidence through the real engine: a web shell, a ransom note and an ELF.
// Both reports give the rule's namespace, tags and description, the matched strings at
// their offsets, and for each file the digests md5sum, sha1sum and sha256sum give for its
// bytes; --no-strings leaves the strings out and keeps the rest.
TEST(ScanJobChannel, RealEngineHitsCarryTheirEvidence) {
#ifdef _WIN32
    GTEST_SKIP() << "the stand-in's wrapper is a shell script";
#else
    if (std::string_view(YR_YARAX_PATH).empty())
        GTEST_SKIP() << "node is not installed, so the YARA-X stand-in for yr can't run";
    test::TempDir dir;
    const std::string rules = test::write_file(
        dir, "r.yar",
        "rule Php_Web_Shell : webshell php {\n"
        "  meta: description = \"PHP eval of request data\" score = 95 beta = true\n"
        "  strings: $e = \"eval($_POST\"\n"
        "  condition: $e\n}\n"
        "rule Ransom_Note : ransom {\n"
        "  meta: description = \"Ransom note\"\n"
        "  strings: $a = \"FILES ARE ENCRYPTED\" $b = \"bitcoin\" nocase\n"
        "  condition: all of them\n}\n"
        "rule Elf_File { condition: uint32(0) == 0x464c457f }\n");
    fs::create_directories(dir.path() / "t");
    const std::string shell = test::write_file(dir, "t/up.php", "<?php eval($_POST[\"x\"]); ?>\n");
    const std::string note =
        test::write_file(dir, "t/README_DECRYPT.txt", "YOUR FILES ARE ENCRYPTED. Pay bitcoin.\n");
    // The length is given because the last byte is a NUL, which would end a plain C string. "\x7f"
    // stands apart from "ELF" because the E would otherwise be read as a further hex digit. The
    // rule's uint32 is little-endian, so 0x464c457f matches the bytes 7F 45 4C 46.
    const std::string elf = test::write_file(dir, "t/tool.elf",
                                             std::string("\x7f"
                                                         "ELF\x02\x01\x01\0",
                                                         8));
    const std::string yr = yr_yarax_as(dir, "1.5.0");

    // The strings are the only thing the switch may change, so the other checks are the same in
    // both rounds.
    for (const bool with_strings : {true, false}) {
        SCOPED_TRACE(with_strings ? "strings" : "--no-strings");
        test::TempDir out;
        const JobRun run = run_job({yr, rules, {dir.file("t")}, out.str()}, with_strings);
        // Evidence comes only with the records, so on another channel the checks below would make
        // no sense.
        ASSERT_EQ(run.json["channel"], "ndjson") << run.text_report;
        EXPECT_EQ(run.json["files_matched"], 3);
        // Sizes and digests belong to the exact bytes written above: changing a character of a
        // file means working them all out again.
        const auto facts = [&](const std::string& path, int size, const char* md5, const char* sha1,
                               const char* sha256) {
            const Json& f = run.json["files"][path];
            EXPECT_EQ(f["size"], size) << path;
            EXPECT_EQ(f["md5"], md5) << path;
            EXPECT_EQ(f["sha1"], sha1) << path;
            EXPECT_EQ(f["sha256"], sha256) << path;
        };
        facts(shell, 28, "0d2e83028b271d0fa785ad8f6a51136f",
              "601eb166619ea10a14245a930799f25fcdc562a6",
              "70d72d5577038138615e28d78df2490972f2558392885bc533594e15000fcf36");
        facts(note, 39, "0ebd80815e0399081ef4dd233a44de47",
              "199e49bf346c99128e4ed473c42c496e15380549",
              "f53a73d41037544a69ef34465bbb51f104191cbe4fe4f34d5848e40adf2be5e2");
        facts(elf, 8, "dc953d7c0bace545db61aec229f44746",
              "f3c80798617ea0bf49316997d30636fe2a3d6794",
              "e94466faac02d08efbb3109dbe52d0c13c5a53859e328d50dbeb2e6f0ee89871");

        // The engine's order of files is its own: each hit found by its rule.
        const auto hit = [&](const char* rule) {
            // Gives a copy of the first match of the rule. ASSERT can't be used in a lambda that
            // returns a value, so a missing rule is recorded with ADD_FAILURE and a null is
            // returned, on which the later checks fail too.
            for (const Json& m : run.json["matches"])
                if (m["rule"] == rule) return m;
            ADD_FAILURE() << "no " << rule;
            return Json();
        };
        const Json shell_hit = hit("Php_Web_Shell");
        EXPECT_EQ(shell_hit["file"], shell);
        EXPECT_EQ(shell_hit["namespace"], "default");
        EXPECT_EQ(shell_hit["tags"], (Json{"webshell", "php"}));
        // Built with Json::array because a braced list of pairs that start with a text would
        // become an object. The meta values keep their order and types: text, number and boolean.
        EXPECT_EQ(shell_hit["meta"],
                  Json::array({Json::array({"description", "PHP eval of request data"}),
                               Json::array({"score", 95}), Json::array({"beta", true})}));
        const Json note_hit = hit("Ransom_Note");
        EXPECT_EQ(hit("Elf_File")["tags"], Json::array());
        if (with_strings) {
            // "<?php " is six bytes long, so the match starts at offset 6. Here the braced pairs
            // are meant to become an object.
            EXPECT_EQ(shell_hit["strings"],
                      (Json{{{"identifier", "$e"}, {"offset", 6}, {"data", "eval($_POST"}}}));
            EXPECT_EQ(shell_hit["strings_not_shown"], 0);
            // "YOUR " gives offset 5. The 19 characters of $a end at 24, and ". Pay " takes six
            // more, which puts $b at 30.
            EXPECT_EQ(note_hit["strings"],
                      (Json{{{"identifier", "$a"}, {"offset", 5}, {"data", "FILES ARE ENCRYPTED"}},
                            {{"identifier", "$b"}, {"offset", 30}, {"data", "bitcoin"}}}));
        } else {
            // Both are null, not an empty list and 0, so strings that were left out can be told
            // from strings that are not there.
            EXPECT_EQ(shell_hit["strings"], nullptr);
            EXPECT_EQ(note_hit["strings_not_shown"], nullptr);
        }

        // The text report's Evidence section names the same, under each file.
        const std::string& report = run.text_report;
        const std::size_t evidence = report.find("\nEvidence:\n");
        ASSERT_NE(evidence, std::string::npos) << report;
        // The search starts at the section, because the same path also stands in the lines above
        // it.
        const std::size_t at = report.find("File: " + shell + "\n", evidence);
        ASSERT_NE(at, std::string::npos) << report;
        // The block ends before the next "File:" line. For the last file find gives npos, and
        // substr then stops at the end of the report.
        const std::string block = report.substr(at, report.find("\nFile: ", at + 1) - at);
        // The number follows the engine's order of files, so it is taken from the JSON. The
        // modified time below comes from there too, which also checks that both reports agree.
        const std::string number = shell_hit["number"].dump();
        EXPECT_EQ(block, "File: " + shell +
                             "\n    SHA-256  : "
                             "70d72d5577038138615e28d78df2490972f2558392885bc533594e15000fcf36"
                             "\n    Size     : 28 bytes"
                             "\n    Modified : " +
                             run.json["files"][shell]["modified"].get<std::string>() + "\n  [" +
                             number +
                             "] Rule: Php_Web_Shell"
                             "\n      Description : PHP eval of request data"
                             "\n      Tags        : webshell, php" +
                             (with_strings ? "\n      String      : $e at 6: eval($_POST" : ""));
        EXPECT_NE(report.find("Files Matched : 3\n"), std::string::npos);
    }
#endif
}

}  // namespace
}  // namespace qvr
