#include "scan/own_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "temp_dir.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;

// A file is ours by where it lies: the rule files compiled, the reports and temporaries in
// the report folder, our temporaries in the temporary folder, the settings files. Every
// other file a rule matches is a threat, whatever its name, and a linked folder moves no
// file across the line either way.
TEST(OwnFiles, AFileIsOursByItsPlaceNotByItsName) {
    test::TempDir dir;
    for (const char* folder : {"rules/sub", "reports", "tmp", "conf", "t/Downloads"})
        fs::create_directories(dir.path() / folder);
    const std::string a = test::write_file(dir, "rules/a.yar", "rule a { condition: true }");
    const std::string b = test::write_file(dir, "rules/sub/b.yara", "rule b { condition: true }");
    test::write_file(dir, "rules/late.yar", "rule late { condition: true }");  // after the list
    const std::string settings = dir.file("conf/qvr_yara_x_config.json");
    // Links inside a target: to the rules folder and to the report folder. Where the system
    // makes no such link (the C++ library under Wine), the rows through them are left out.
    std::error_code no_rules_link, no_reports_link;
    fs::create_directory_symlink(dir.path() / "rules", dir.path() / "t/linked_rules",
                                 no_rules_link);
    fs::create_directory_symlink(dir.path() / "reports", dir.path() / "t/linked_reports",
                                 no_reports_link);
    const bool links = !no_rules_link && !no_reports_link;
    const OwnFiles own({dir.file("reports"), dir.file("tmp"), {settings}, {a, b}});

    constexpr auto rule = OwnFileKind::rule_file;
    constexpr auto report = OwnFileKind::report;
    constexpr auto temporary = OwnFileKind::temporary;
    constexpr auto ours = OwnFileKind::settings;
    const std::string report_name = "qvr_enterprise_report_20240502_031500.txt";
    struct Case {
        const char* name;
        std::string path;
        std::optional<OwnFileKind> kind;
    };
    const Case cases[] = {
        {"a rule file compiled", a, rule},
        {"one further down", b, rule},
        {"a rule file through a linked folder", dir.file("t/linked_rules/a.yar"), rule},
        {"a rule file written with '..'", dir.file("t/../rules/sub/b.yara"), rule},
        {"a .yar that came after the compile", dir.file("rules/late.yar"), std::nullopt},
        {"a copy of a rule file elsewhere", dir.file("t/a.yar"), std::nullopt},
        {"a report in the report folder", dir.file("reports/" + report_name), report},
        {"its JSON twin", dir.file("reports/qvr_enterprise_report_20240502_031500_2.json"), report},
        {"a report through a linked folder", dir.file("t/linked_reports/" + report_name), report},
        {"a report's name on a share", dir.file("t/" + report_name), std::nullopt},
        {"a report's name below the report folder", dir.file("reports/x/" + report_name),
         std::nullopt},
        {"a temporary of ours in the report folder", dir.file("reports/.qvr-0a1b2c3d-42-0.tmp"),
         temporary},
        {"compiled rules of ours in the temporary folder", dir.file("tmp/.qvr-0a1b2c3d-42-1.yarc"),
         temporary},
        {"a temporary's name in a cache", dir.file("t/.qvr-0badc0de-31337-1.tmp"), std::nullopt},
        {"the settings file", settings, ours},
        {"its kept copy", settings + ".bad", ours},
        {"the settings' name in a user's config", dir.file("t/qvr_yara_x_config.json"),
         std::nullopt},
        {"its kept copy's name on a desktop", dir.file("t/Downloads/qvr_yara_x_config.json.bad"),
         std::nullopt},
        {"a ransom note", dir.file("t/HOW_TO_DECRYPT.txt"), std::nullopt},
        {"a bare name in the working folder", "qvr_yara_x_config.json", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!links && c.path.find("linked_") != std::string::npos) continue;
        EXPECT_EQ(own.kind_of(c.path), c.kind) << c.path;
    }
}

TEST(OwnFiles, ReportNames) {
    for (const char* name : {"qvr_enterprise_report_20250314_093005.txt",
                             "qvr_enterprise_report_20250314_093005_12.json"})
        EXPECT_TRUE(OwnFiles::is_report_name(name)) << name;
    for (const char* name :
         {"qvr_enterprise_report_2025.txt", "qvr_enterprise_report_20250314_093005.log",
          "qvr_enterprise_report_20250314_093005_.txt", "QVR_Report_1.txt"})
        EXPECT_FALSE(OwnFiles::is_report_name(name)) << name;
}

}  // namespace
}  // namespace qvr
