#include "scan/json_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <system_error>
#include <vector>

#include "temp_dir.h"
#include "platform/text_file.h"
#include "scan/report.h"

namespace qvr {
namespace {

using namespace std::chrono_literals;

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
    run.rule_files = {{"C:\\rules\\a.yar", std::string(64, 'e')},
                      {"C:\\rules\\say \"hi\"\nnow.yara", std::nullopt},
                      {"C:\\rules\\bad\xFF.yar", std::string(64, '0')}};
    run.status = RunStatus::incomplete;
    run.targets = {
        {"D:\\data", TargetStatus::scanned, 0, 12, 2, 0, std::nullopt},
        {"E:\\share", TargetStatus::failed, 1, 3, 0, 2, "error: can't open `E:\\share`"},
        {"F:\\", TargetStatus::not_started, std::nullopt, 0, 0, 0, std::nullopt},
    };
    run.matches = {{"Evil_Loader", "D:\\data\\a.exe"}, {"Evil_Loader", "D:\\data\\my b.dll"}};
    run.match_targets = {0, 0};
    return run;
}

// The whole document: key order, two-space indent, nulls, escapes, the duration's decimals,
// and invalid UTF-8 replaced, never passed through.
TEST(JsonReport, ComposesTheDocumentInItsFixedForm) {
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
    ]
  },
  "status": "incomplete",
  "targets": [
    {
      "path": "D:\\data",
      "status": "scanned",
      "exit_code": 0,
      "lines": 12,
      "matches": 2,
      "errors": 0,
      "first_error": null
    },
    {
      "path": "E:\\share",
      "status": "failed",
      "exit_code": 1,
      "lines": 3,
      "matches": 0,
      "errors": 2,
      "first_error": "error: can't open `E:\\share`"
    },
    {
      "path": "F:\\",
      "status": "not started",
      "exit_code": null,
      "lines": 0,
      "matches": 0,
      "errors": 0,
      "first_error": null
    }
  ],
  "matches": [
    {
      "number": 1,
      "rule": "Evil_Loader",
      "file": "D:\\data\\a.exe",
      "target": "D:\\data"
    },
    {
      "number": 2,
      "rule": "Evil_Loader",
      "file": "D:\\data\\my b.dll",
      "target": "D:\\data"
    }
  ]
}
)";
    EXPECT_EQ(compose_json_report(sample_run()), expected);
}

TEST(JsonReport, EmptyListsStayArraysAndStatusesReadAsWords) {
    RunRecord run;
    run.status = RunStatus::stopped;
    run.targets = {{"/a", TargetStatus::stopped, std::nullopt, 5, 0, 0, std::nullopt}};
    const auto doc = nlohmann::ordered_json::parse(compose_json_report(run));
    EXPECT_EQ(doc["status"], "stopped");
    EXPECT_EQ(doc["targets"][0]["status"], "stopped");
    EXPECT_TRUE(doc["targets"][0]["exit_code"].is_null());
    EXPECT_TRUE(doc["rules"]["files"].is_array());
    EXPECT_TRUE(doc["rules"]["files"].empty());
    EXPECT_TRUE(doc["matches"].is_array());
    EXPECT_TRUE(doc["matches"].empty());
    EXPECT_EQ(doc["duration_seconds"], 0.0);
}

TEST(JsonReport, RunStatusFromTheTargets) {
    const TargetRecord scanned{"/a", TargetStatus::scanned, 0, 1, 0, 0, std::nullopt};
    const TargetRecord failed{"/b", TargetStatus::failed, 2, 1, 0, 0, std::nullopt};
    const TargetRecord erring{"/c", TargetStatus::scanned, 0, 4, 0, 3, "error: x"};
    const TargetRecord waiting{"/d",        TargetStatus::not_started, std::nullopt, 0, 0, 0,
                               std::nullopt};
    struct Case {
        const char* name;
        bool stopped;
        std::vector<TargetRecord> targets;
        RunStatus status;
    };
    const Case cases[] = {
        {"all scanned", false, {scanned, scanned}, RunStatus::completed},
        {"no targets", false, {}, RunStatus::completed},
        {"a failed target", false, {scanned, failed}, RunStatus::incomplete},
        {"scanner errors", false, {erring}, RunStatus::incomplete},
        {"stopped wins", true, {failed, waiting}, RunStatus::stopped},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_status(c.stopped, c.targets), c.status) << c.name;
    }
}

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
    test::write_file(out, "qvr_enterprise_report_" + stamp + ".txt", "earlier");
    test::write_file(out, "qvr_enterprise_report_" + stamp + "_2.json", "orphan");

    const std::string text = write_report(out.str(), stamp, "report");
    EXPECT_EQ(text, out.file("qvr_enterprise_report_" + stamp + "_3.txt"));
    EXPECT_EQ(write_json_report(text, "{}\n"),
              out.file("qvr_enterprise_report_" + stamp + "_3.json"));
    EXPECT_EQ(read_file_bytes(out.file("qvr_enterprise_report_" + stamp + "_3.json")),
              std::string("{}") + std::string(line_separator()));

    try {
        write_json_report(text, "{\"again\": 1}\n");
        ADD_FAILURE() << "an existing JSON report was replaced";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::file_exists);
        EXPECT_NE(std::string(e.what()).find(json_report_path(text)), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(read_file_bytes(json_report_path(text)),
              std::string("{}") + std::string(line_separator()));
    EXPECT_EQ(read_file_bytes(out.file("qvr_enterprise_report_" + stamp + "_2.json")), "orphan");
}

}  // namespace
}  // namespace qvr
