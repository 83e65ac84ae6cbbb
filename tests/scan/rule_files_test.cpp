#include "scan/rule_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "temp_dir.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;

TEST(RuleFiles, FolderGivesEveryRuleFileUnderItSortedWithDigests) {
    test::TempDir dir;
    fs::create_directories(dir.path() / "rules" / "sub" / "deeper");
    fs::create_directories(dir.path() / "rules" / "folder.yar");  // a folder, not a file
    struct File {
        const char* name;
        const char* text;
        bool listed;
    };
    const File files[] = {
        {"rules/b.yar", "rule b { condition: true }", true},
        {"rules/a.yara", "rule a { condition: true }", true},
        {"rules/sub/deeper/z.yar", "rule z { condition: false }", true},
        {"rules/sub/c.yar", "", true},
        {"rules/README.md", "notes", false},
        {"rules/upper.YAR", "rule u { condition: true }", false},  // the scanner's case
        {"rules/sub/old.yar.bak", "rule o { condition: true }", false},
        {"rules/sub/compiled.yarc", "x", false},
    };
    std::vector<RuleFile> expected;
    for (const File& f : files) {
        const std::string path = test::write_file(dir, f.name, f.text);
        if (f.listed) expected.push_back({normalize_path(path), sha256_hex(f.text)});
    }
    std::sort(expected.begin(), expected.end(),
              [](const RuleFile& a, const RuleFile& b) { return a.path < b.path; });
    const auto got = list_rule_files(dir.file("rules"));
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].path, expected[i].path) << i;
        EXPECT_EQ(got[i].sha256, expected[i].sha256) << got[i].path;
    }
}

TEST(RuleFiles, FileGivesItselfWhateverItsName) {
    test::TempDir dir;
    const std::string text = "rule only { condition: true }";
    const std::string path = test::write_file(dir, "my rules.txt", text);
    const auto got = list_rule_files(path);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, normalize_path(path));
    EXPECT_EQ(got[0].sha256, sha256_hex(text));
}

TEST(RuleFiles, MissingOrEmptyPathGivesNone) {
    test::TempDir dir;
    EXPECT_TRUE(list_rule_files(dir.file("gone.yar")).empty());
    EXPECT_TRUE(list_rule_files("").empty());
    EXPECT_TRUE(list_rule_files(dir.str()).empty());  // a folder without rules
}

}  // namespace
}  // namespace qvr
