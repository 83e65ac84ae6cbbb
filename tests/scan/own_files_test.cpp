#include "scan/own_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace qvr {
namespace {

// Only the rule files in use and this program's own files are no threats; every other file
// a rule matches is one, whatever its name.
TEST(OwnFiles, OnlyRuleFilesInUseAndOurOwnOutput) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "rules/sub");
    test::write_file(dir, "rules/a.yar", "rule a { condition: true }");
    test::write_file(dir, "rules/sub/b.yara", "rule b { condition: true }");
    const std::string single = test::write_file(dir, "one.yar", "rule c { condition: true }");
    const OwnFiles folder(dir.file("rules"));
    const OwnFiles file(single);
    struct Case {
        const char* name;
        std::string path;
        bool own_with_folder;
        bool own_with_file;
    };
    const Case cases[] = {
        {"a rule file of the folder", dir.file("rules/a.yar"), true, false},
        {"one further down", dir.file("rules/sub/b.yara"), true, false},
        {"the rule file itself", single, false, true},
        {"a .yar elsewhere", dir.file("elsewhere/x.yar"), false, false},
        {"a text file in the rules folder", dir.file("rules/notes.txt"), false, false},
        {"a ransom note", "/home/u/HOW_TO_DECRYPT.txt", false, false},
        {"a miner's config", "/opt/x/config.json", false, false},
        {"a session log", "/var/tmp/session 2024-05-02.log", false, false},
        {"keys in markdown", "/srv/deploy notes.md", false, false},
        {"a text report of ours", "/r/qvr_enterprise_report_20250314_093005.txt", true, true},
        {"its JSON twin, the second of the second",
         "/r/qvr_enterprise_report_20250314_093005_2.json", true, true},
        {"a look-alike report name", "/r/qvr_enterprise_report_2025.txt", false, false},
        {"the settings file", "/opt/qvr/qvr_yara_x_config.json", true, true},
        {"its kept copy", "/opt/qvr/qvr_yara_x_config.json.bad", true, true},
        {"a temporary of ours", "/r/.qvr-0a1b2c3d-42-0.tmp", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folder.holds(c.path), c.own_with_folder);
        EXPECT_EQ(file.holds(c.path), c.own_with_file);
    }
}

}  // namespace
}  // namespace qvr
