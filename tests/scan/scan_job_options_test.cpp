// The scan options through a whole job with the real YARA-X engine behind yr's command line
// (tools/yr_yarax), and yr's time budget through fake_yr: what each option changes in what is
// scanned, counted and reported.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_yr_script.h"
#include "platform/text_file.h"
#include "scan/json_report.h"
#include "scan/scan_job.h"
#include "temp_dir.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using test::TempDir;

struct JobOutcome {
    std::vector<ConsoleMessage> messages;
    std::string text;  // the text report
    Json json;         // the JSON report

    bool said(std::string_view part) const {
        return std::any_of(messages.begin(), messages.end(), [&](const ConsoleMessage& m) {
            return m.text.find(part) != std::string::npos;
        });
    }
    std::vector<std::string> hit_files() const {
        std::vector<std::string> files;
        for (const auto& m : json["matches"]) files.push_back(m["file"].get<std::string>());
        std::sort(files.begin(), files.end());
        return files;
    }
};

JobOutcome run_job(const ScanConfig& cfg) {
    auto state = std::make_shared<JobState>();
    state->is_running = true;
    run_scan_job(state, cfg);
    JobOutcome run;
    run.messages = state->queue.take_all();
    if (state->result.text_report.empty()) {
        ADD_FAILURE() << "no report; failure: " << state->result.failure;
        return run;
    }
    run.text = read_file_bytes(state->result.text_report).value_or("");
    // Read with "\n" line breaks whatever the platform writes (CR LF on Windows).
    std::erase(run.text, '\r');
    run.json = Json::parse(read_file_bytes(state->result.json_report).value_or("{}"));
    return run;
}

std::string describe(const JobOutcome& run) {
    std::string out;
    for (const ConsoleMessage& m : run.messages) out += m.text + "\n";
    return out + "--- report:\n" + run.text;
}

class YaraXOptions : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string_view(YR_YARAX_PATH).empty()) {
            GTEST_SKIP() << "node is not installed, so the YARA-X stand-in for yr can't run";
        }
        ASSERT_TRUE(fs::exists(YR_YARAX_ENGINE))
            << "the YARA-X engine for the stand-in is not installed: build the target "
               "yr_yarax_modules (./test does)";
    }
    // A file below the test's folder, its folders made.
    std::string put(const std::string& name, const std::string& content) const {
        fs::create_directories((dir.path() / name).parent_path());
        return test::write_file(dir, name, content);
    }
    ScanConfig config(const std::string& rules, std::vector<std::string> targets) const {
        return {YR_YARAX_PATH, rules, std::move(targets), out.str(), {}};
    }
    TempDir dir;
    TempDir out;
};

const std::string kMarker = "rule Marker { strings: $m = \"QVRMARK\" condition: $m }\n";

// Public collections define one rule name in several files: refused as a duplicate unless
// each file's rules get the namespace of its path.
TEST_F(YaraXOptions, DuplicateRuleNamesAcrossFilesLoadWithNamespacesFromPaths) {
    fs::create_directories(dir.path() / "rules/vendor");
    put("rules/a.yar", kMarker);
    put("rules/vendor/b.yar", kMarker);
    put("t/x.bin", "..QVRMARK..");
    ScanConfig cfg = config(dir.file("rules"), {dir.file("t")});

    const JobOutcome refused = run_job(cfg);
    EXPECT_TRUE(refused.said("Loading Rules............. FAILED")) << describe(refused);
    EXPECT_TRUE(refused.said("E012")) << describe(refused);
    EXPECT_EQ(refused.json["matches"].size(), 0u);

    cfg.options.path_as_namespace = true;
    const JobOutcome loaded = run_job(cfg);
    EXPECT_TRUE(loaded.said("Loading Rules............. OK")) << describe(loaded);
    ASSERT_EQ(loaded.json["matches"].size(), 2u) << describe(loaded);  // once per namespace
    EXPECT_EQ(loaded.json["status"], "completed");
    EXPECT_EQ(loaded.json["options"]["path_as_namespace"], true);
    EXPECT_NE(loaded.text.find("Namespaces    : from rule file paths\n"), std::string::npos)
        << loaded.text;
}

// A rule naming `filename` compiles once the variable is defined, and sees its value,
// quotes and '=' included.
TEST_F(YaraXOptions, ARuleUsingFilenameCompilesWithItDefined) {
    const std::string rules = test::write_file(
        dir, "r.yar", "rule Named { condition: filename == \"say \\\"hi\\\" = x.exe\" }\n");
    put("t/any.bin", "x");
    ScanConfig cfg = config(rules, {dir.file("t")});
    EXPECT_TRUE(run_job(cfg).said("E009"));

    cfg.options.defines = {{"filename", ExternalVariable::Type::text, "say \"hi\" = x.exe"}};
    const JobOutcome run = run_job(cfg);
    ASSERT_EQ(run.json["matches"].size(), 1u) << describe(run);
    EXPECT_EQ(run.json["options"]["defines"][0]["value"], "say \"hi\" = x.exe");
}

// A file over the limit is not scanned, and is counted apart.
TEST_F(YaraXOptions, AFileOverTheSizeLimitIsSkippedAndCountedApart) {
    const std::string rules = put("m.yar", kMarker);
    put("t/big.bin", std::string(60, 'x') + "QVRMARK");
    put("t/small.bin", "QVRMARK");
    ScanConfig cfg = config(rules, {dir.file("t")});
    cfg.options.skip_larger = 50;
    const JobOutcome run = run_job(cfg);
    EXPECT_EQ(run.hit_files(), std::vector<std::string>{dir.file("t") + "/small.bin"})
        << describe(run);
    EXPECT_EQ(run.json["files_scanned"], 1);
    EXPECT_EQ(run.json["files_skipped"], 1);
    EXPECT_EQ(run.json["targets"][0]["files_skipped"], 1);
    EXPECT_NE(run.text.find("Files Scanned : 1\n"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("Files Skipped : 1 (too large)\n"), std::string::npos) << run.text;
    EXPECT_TRUE(run.said("Too Large................ 1"));
}

// One broken rule no longer stops the set: the rest scan, the broken one is named.
TEST_F(YaraXOptions, InvalidRulesAreSkippedAndNamed) {
    const std::string rules =
        test::write_file(dir, "r.yar", kMarker + "rule Broken { condition: no_such_thing }\n");
    put("t/x.bin", "QVRMARK");
    ScanConfig cfg = config(rules, {dir.file("t")});
    EXPECT_TRUE(run_job(cfg).said("Loading Rules............. FAILED"));

    cfg.options.ignore_invalid_rules = true;
    const JobOutcome run = run_job(cfg);
    EXPECT_TRUE(run.said("Loading Rules............. OK")) << describe(run);
    EXPECT_TRUE(
        run.said("1 rule(s) skipped, as asked, because they don't compile:\n    Broken: "
                 "error: unknown identifier `no_such_thing`"))
        << describe(run);
    EXPECT_EQ(run.json["matches"].size(), 1u);
    ASSERT_EQ(run.json["rules"]["skipped"].size(), 1u);
    EXPECT_EQ(run.json["rules"]["skipped"][0]["rule"], "Broken");
    EXPECT_NE(run.text.find("Rules Skipped (they don't compile):\n- Broken: error: unknown "
                            "identifier `no_such_thing`"),
              std::string::npos)
        << run.text;
}

// An exclusion removes the files below it from the scan, their hits with them, and counts
// them apart; the rest is handed to yr as a list, a name no list line can carry on its own.
// Both channels: the text lines, and the records of a yr that says it is 1.20.0.
TEST_F(YaraXOptions, AnExclusionRemovesItsFilesAndTheirHits) {
    const std::string rules = put("m.yar", kMarker);
    put("t/lib/python3/dist-packages/ansible/a.py", "QVRMARK");
    put("t/lib/python3/dist-packages/b.py", "QVRMARK");
    put("t/home/evil.bin", "QVRMARK");
    put("t/home/clean.txt", "nothing");
    const std::string evil = dir.file("t") + "/home/evil.bin";
    const std::string odd = dir.file("t") + "/home/two\nlines.bin";
    // A name with a line break can't be listed: it is scanned on its own.
    const bool odd_name = native_path_style() == PathStyle::posix;
    if (odd_name) put("t/home/two\nlines.bin", "QVRMARK");
#ifndef _WIN32
    const std::string records_yr =
        put("yr_records",
            "#!/bin/sh\n[ \"$1\" = --version ] && { echo 'yara-x-cli 1.20.0'; exit 0; }\n"
            "exec '" +
                std::string(YR_YARAX_PATH) + "' \"$@\"\n");
    fs::permissions(records_yr, fs::perms::owner_all);
    const std::vector<std::string> scanners = {YR_YARAX_PATH, records_yr};
#else
    const std::vector<std::string> scanners = {YR_YARAX_PATH};
#endif
    for (const std::string& scanner : scanners) {
        SCOPED_TRACE(scanner);
        ScanConfig cfg = config(rules, {dir.file("t")});
        cfg.yr_path = scanner;
        cfg.options.exclusions = {"**/dist-packages/**"};
        const JobOutcome run = run_job(cfg);
        const bool records = scanner != YR_YARAX_PATH;
        EXPECT_EQ(run.json["channel"], records ? "ndjson" : "text");
        const std::vector<std::string> hits = run.hit_files();
        ASSERT_EQ(hits.size(), odd_name ? 2u : 1u) << describe(run);
        EXPECT_EQ(hits[0], evil);
        // yr's text output cuts such a name at its break; its records carry it whole.
        if (odd_name) {
            EXPECT_TRUE(records ? hits[1] == odd : hits[1].starts_with(dir.file("t") + "/home/two"))
                << hits[1];
        }
        EXPECT_EQ(run.json["status"], "completed") << describe(run);
        EXPECT_EQ(run.json["files_excluded"], 2);
        EXPECT_EQ(run.json["files_scanned"], hits.size() + 1);
        EXPECT_NE(run.text.find("Files Excluded: 2\n"), std::string::npos) << run.text;
        EXPECT_TRUE(run.said("Excluded................. 2"));
    }
}

// yr ends its walk when the time budget runs out and says so: that target is cut short by
// it, named with the file it was on, and the run is INCOMPLETE.
TEST(ScanJobOptions, ATimeBudgetThatRunsOutCutsTheTargetShort) {
    TempDir dir;
    const std::string script = test::write_fake_yr_script(
        dir, "t.txt", {"out Marker /d/a.bin", "err error: scanning \"/d/huge.iso\": timeout"});
    ScanConfig cfg{
        test::fake_yr_path(), test::write_file(dir, "r.yar", ""), {script}, dir.str(), {}};
    cfg.options.timeout_seconds = 600;
    const JobOutcome run = run_job(cfg);
    EXPECT_EQ(run.json["status"], "incomplete") << describe(run);
    EXPECT_EQ(run.json["targets"][0]["status"], "timed out");
    // Not gone through: no "100%".
    EXPECT_TRUE(run.said("Progress................. cut short")) << describe(run);
    EXPECT_FALSE(run.said("Progress................. 100%"));
    EXPECT_TRUE(run.json["targets"][0]["files_scanned"].is_null());
    EXPECT_TRUE(
        run.said("[!] Cut short by its time budget: the scanner ended its walk here, on "
                 "/d/huge.iso"))
        << describe(run);
    EXPECT_NE(run.text.find(": cut short by its time budget, on /d/huge.iso"), std::string::npos)
        << run.text;
    EXPECT_NE(run.text.find("Time Budget   : 600 s per target\n"), std::string::npos) << run.text;
}

}  // namespace
}  // namespace qvr
