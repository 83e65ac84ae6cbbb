// The test scanners speak yr's machine channel as yr prints it, read back by the job's
// reader: fake_yr for scripted names and floods, tools/yr_yarax for the real engine's tags,
// metadata and matched strings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fake_yr_script.h"
#include "platform/child_process.h"
#include "scan/ndjson_reader.h"
#include "scan/scan_channel.h"
#include "temp_dir.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;

// Keeps what the reader reports, in order of arrival, so a test can compare a whole run at once.
// Each hit is stored with the path of the file it was found in, since a RuleHit is handed over
// without one here.
struct Collected : ChannelEvents {
    std::vector<std::string> files;
    std::vector<std::pair<std::string, RuleHit>> hits;
    std::vector<std::string> text;
    std::size_t ends = 0;
    std::size_t bad = 0;

    void on_file(std::string_view path) override { files.emplace_back(path); }
    // The hit belongs to the file announced last, so on_file has to come before the first on_rule:
    // back() on an empty vector is undefined.
    void on_rule(RuleHit&& hit) override { hits.emplace_back(files.back(), std::move(hit)); }
    // Counted apart from files so that a file announced but never closed shows up as a difference
    // between the two numbers.
    void on_file_end() override { ++ends; }
    void on_bad_record(BadRecord, std::string_view) override { ++bad; }
    void on_text_line(std::string_view line) override { text.emplace_back(line); }
};

struct ScannerRun {
    Collected got;
    ExitStatus status;
};

// Starts the scanner, feeds its output through a ChannelReader into the collector and returns that
// with the exit status. A scanner that fails is not an error here; the caller judges the status.
ScannerRun run_scanner(std::vector<std::string> argv) {
    const std::shared_ptr<ChildProcess> child = ChildProcess::start(argv);
    ScannerRun run;
    ChannelReader reader([&](char* buffer, std::size_t size) { return child->read(buffer, size); });
    // Reading comes before wait(): a child blocked on a full pipe would never exit if nobody
    // drained it.
    reader.run(run.got);
    run.status = child->wait();
    return run;
}

// Builds the argument list in the order program, "scan", channel options, rules, target. The
// options come from channel_arguments, so these tests ask for ndjson with the same arguments that
// function gives its other callers.
std::vector<std::string> scan_line(const std::string& yr, const std::string& rules,
                                   const std::string& target) {
    std::vector<std::string> argv = {yr, "scan"};
    for (std::string& arg : channel_arguments(ScanChannel::ndjson)) argv.push_back(std::move(arg));
    argv.push_back(rules);
    argv.push_back(target);
    return argv;
}

TEST(ChannelStandIns, FakeYrRecordsNamesExactly) {
    test::TempDir dir;
    // The doubled backslashes leave \n and \r as two characters each for the script to decode,
    // while the expected names hold the real control characters. The literal is split before
    // "fdp.exe" because a hex escape takes every hex digit that follows, so "\xAEfd" would be read
    // as one escape. The three bytes before it are U+202E, the right-to-left override.
    const std::string script = test::write_fake_yr_script(
        dir, "t.script",
        {"hit Evil /t/line\\nbreak\\rcr \xE2\x80\xAE"
         "fdp.exe",
         "clean /t/clean.txt", "err error: scanning \"/t/x\": can not open",
         "hitrepeat 3 Flood /t/f{i}"});
    const ScannerRun run = run_scanner(scan_line(test::fake_yr_path(), "rules.yar", script));
    EXPECT_TRUE(run.status.success());
    EXPECT_EQ(run.got.files, (std::vector<std::string>{"/t/line\nbreak\rcr \xE2\x80\xAE"
                                                       "fdp.exe",
                                                       "/t/clean.txt", "/t/f1", "/t/f2", "/t/f3"}));
    // One hit, one clean file and three from hitrepeat make five. The err line opens no file and
    // is no bad record; it arrives as text.
    EXPECT_EQ(run.got.ends, 5u);
    EXPECT_EQ(run.got.bad, 0u);
    EXPECT_EQ(run.got.text, (std::vector<std::string>{"error: scanning \"/t/x\": can not open"}));
    // Evil gives one hit and Flood three, so index 3 is the last Flood hit, with {i} counted from
    // 1 to 3.
    ASSERT_EQ(run.got.hits.size(), 4u);
    EXPECT_EQ(run.got.hits[0].second.rule, "Evil");
    EXPECT_EQ(run.got.hits[0].second.rule_namespace, "default");
    EXPECT_EQ(run.got.hits[3].first, "/t/f3");
}

// yr's ndjson takes every name as UTF-8 and panics on one that is not; the panic reaches the
// reader as text and the scanner's exit code tells the job it failed.
TEST(ChannelStandIns, FakeYrEndsOnANameThatIsNoUtf8AsYrDoes) {
    test::TempDir dir;
    const std::string script = test::write_fake_yr_script(
        dir, "t.script", {"clean /t/ok", "hit R /t/bad\\xff", "clean /t/never"});
    const ScannerRun run = run_scanner(scan_line(test::fake_yr_path(), "rules.yar", script));
    EXPECT_EQ(run.status.code, 1);
    // The script ends at its second line: the bad name is not reported as a file, and the clean
    // line after it is not reached.
    EXPECT_EQ(run.got.files, (std::vector<std::string>{"/t/ok"}));
    ASSERT_FALSE(run.got.text.empty());
    EXPECT_TRUE(run.got.text[0].starts_with("thread '<unnamed>' panicked at ")) << run.got.text[0];
}

TEST(ChannelStandIns, YaraXEngineGivesTagsMetadataAndMatchedStrings) {
    if (std::string_view(YR_YARAX_PATH).empty()) {
        GTEST_SKIP() << "node is not installed, so the YARA-X stand-in for yr can't run";
    }
    ASSERT_TRUE(fs::exists(YR_YARAX_ENGINE))
        << "the YARA-X engine for the stand-in is not installed: build the target "
           "yr_yarax_modules (./test does)";
    test::TempDir dir;
    // Pattern $b holds a zero byte and a line feed, so its match can only be compared if the
    // channel escapes them.
    const std::string rules = test::write_file(
        dir, "r.yar",
        "rule web_shell : php webshell {\n"
        "  meta: description = \"PHP eval shell <b>&amp;\" score = 95 ratio = 0.5 on = true\n"
        "  strings: $a = \"eval(\" $b = { 4D 5A 90 00 0A }\n"
        "  condition: any of them\n}\n");
    fs::create_directories(dir.path() / "t");
    test::write_file(dir, "t/shell.php", "<?php eval($_POST['x']); eval(1);\n");
    // The explicit length keeps the zero byte, at which a plain literal would end. The first five
    // bytes match $b; the sixth lies outside the match.
    test::write_file(dir, "t/a.exe", std::string("MZ\x90\x00\n\x01", 6));
    test::write_file(dir, "t/new\nline.txt", "nothing here");
    const std::string target = (dir.path() / "t").string();
    const ScannerRun run = run_scanner(scan_line(YR_YARAX_PATH, rules, target));
    EXPECT_TRUE(run.status.success());
    EXPECT_EQ(run.got.files.size(), 3u);  // every file scanned, matched or not
    EXPECT_EQ(run.got.ends, 3u);
    EXPECT_EQ(std::count_if(run.got.files.begin(), run.got.files.end(),
                            [](const std::string& f) { return f.ends_with("/new\nline.txt"); }),
              1);
    ASSERT_EQ(run.got.hits.size(), 2u);
    // Text, integer, floating point and boolean each have to keep their type through the channel,
    // and the entries their order in the rule.
    const std::vector<MetaEntry> meta = {{"description", std::string("PHP eval shell <b>&amp;")},
                                         {"score", std::int64_t{95}},
                                         {"ratio", 0.5},
                                         {"on", true}};
    for (const auto& [file, hit] : run.got.hits) {
        SCOPED_TRACE(file);
        EXPECT_EQ(hit.rule, "web_shell");
        EXPECT_EQ(hit.rule_namespace, "default");
        EXPECT_EQ(hit.tags, (std::vector<std::string>{"php", "webshell"}));
        EXPECT_EQ(hit.meta, meta);
    }
    const auto& exe = run.got.hits[0];  // name order: a.exe first
    EXPECT_TRUE(exe.first.ends_with("/a.exe"));
    // Offset 0, and the matched bytes in escaped spelling: the doubled backslashes stand for
    // literal backslashes in the text.
    EXPECT_EQ(
        exe.second.strings,
        (std::vector<PatternMatch>{{"$b", 0, "MZ\\x90\\x00\\n", std::nullopt, std::nullopt}}));
    // "<?php " is 6 bytes long, so the first eval( is at 6. "eval($_POST['x']);" takes 18 more and
    // a space one, which puts the second at 25.
    const auto& php = run.got.hits[1];
    EXPECT_EQ(php.second.strings,
              (std::vector<PatternMatch>{{"$a", 6, "eval(", std::nullopt, std::nullopt},
                                         {"$a", 25, "eval(", std::nullopt, std::nullopt}}));
}

}  // namespace
}  // namespace qvr
