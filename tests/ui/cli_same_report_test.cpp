// qvr-scan and the window run the same job: for the same four choices they write the same
// JSON report, but for the times and the host.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "qvr_scan_run.h"
#include "window_fixture.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

class CliAndWindow : public test::WindowFixture {};

// What depends on when and where the run was, not on what it found.
Json without_time_and_place(Json doc) {
    for (const char* key : {"started", "finished", "duration_seconds", "host", "report_text"})
        doc.erase(key);
    return doc;
}

Json the_json_report_in(const std::string& folder) {
    std::string found;
    for (const auto& entry : fs::directory_iterator(test::utf8_path(folder)))
        if (entry.path().extension() == ".json") found = entry.path().string();
    std::ifstream in(found);
    return Json::parse(in);
}

TEST_F(CliAndWindow, TheSameChoicesGiveTheSameJsonReportWithTheRealEngine) {
    if (std::string_view(YR_YARAX_PATH).empty())
        GTEST_SKIP() << "node is not installed, so the YARA-X stand-in for yr can't run";
    test::TempDir work;
    fs::create_directories(work.path() / "rules");
    test::write_file(work, "rules/marker.yar",
                     "rule Marker { strings: $m = \"QVRMARK\" condition: $m }\n");
    // A rule with a warning, so the report's warnings are compared too.
    test::write_file(work, "rules/slow.yara", "rule Slow { strings: $a = /a.*/ condition: $a }\n");
    fs::create_directories(work.path() / "t1/deep");
    test::write_file(work, "t1/deep/x.bin", "QVRMARK");
    test::write_file(work, "t1/clean.txt", "nothing");
    test::write_file(work, "t2.bin", "QVRMARK twice QVRMARK");
    const std::vector<std::string> targets = {work.file("t1"), work.file("t2.bin"),
                                              work.file("gone")};

    set_inputs(YR_YARAX_PATH, work.file("rules"), targets, work.file("window"));
    click(w->btn_start);
    ASSERT_TRUE(wait_ready()) << console_text().toStdString();

    std::vector<std::string> args = {"--scanner",        YR_YARAX_PATH,  "--rules",
                                     work.file("rules"), "--report-dir", work.file("cli")};
    args.insert(args.end(), targets.begin(), targets.end());
    const test::QvrScanRun cli = test::run_qvr_scan(args);
    EXPECT_EQ(cli.status, 2) << cli.output;  // the missing target

    const Json window_doc = the_json_report_in(work.file("window"));
    const Json cli_doc = the_json_report_in(work.file("cli"));
    // Not a comparison of two empty documents: the run found what it should.
    EXPECT_EQ(window_doc["status"], "incomplete");
    EXPECT_EQ(window_doc["matches"].size(), 2u);
    EXPECT_FALSE(window_doc["warnings"].empty());
    EXPECT_EQ(without_time_and_place(cli_doc), without_time_and_place(window_doc));
}

}  // namespace
}  // namespace qvr
