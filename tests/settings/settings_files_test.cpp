// The settings file beside the program with its per-user fallback.

#include "settings/settings_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "fake_yr_script.h"
#include "settings/config_store.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;

const ScanConfig kBeside{"/beside/yr", "/beside/rules", {"/b"}, "/beside/out"};
const ScanConfig kPerUser{"/user/yr", "/user/rules", {"/u1", "/u2"}, "/user/out"};

class SettingsFilesTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    // A program folder that can't be written, whoever runs the test (root included):
    // its path runs through a regular file.
    std::string unwritable() const {
        test::write_file(dir, "program", "a file, not a folder");
        return dir.file("program/qvr_yara_x_config.json");
    }
    std::string beside() const { return dir.file("qvr_yara_x_config.json"); }
    // Two folders deep that don't exist yet, as a fresh per-user configuration folder.
    std::string per_user() const { return dir.file("config/qvr_v2/qvr_yara_x_config.json"); }
};

TEST_F(SettingsFilesTest, LoadPrefersTheFileBesideTheProgramWheneverItLoads) {
    struct Case {
        const char* name;
        std::optional<std::string> beside_text;  // none: no file
        std::optional<std::string> per_user_text;
        bool with_per_user;  // false: no second place configured
        ScanConfig expected;
    };
    const std::string beside_json = ConfigStore::serialize(kBeside);
    const std::string per_user_json = ConfigStore::serialize(kPerUser);
    const Case cases[] = {
        {"both load", beside_json, per_user_json, true, kBeside},
        {"only per-user", std::nullopt, per_user_json, true, kPerUser},
        {"beside broken", "{not json", per_user_json, true, kPerUser},
        {"beside not an object", "[]", per_user_json, true, kPerUser},
        {"both broken", "{", "[1]", true, DEFAULTS()},
        {"neither", std::nullopt, std::nullopt, true, DEFAULTS()},
        {"no per-user place", std::nullopt, per_user_json, false, DEFAULTS()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir case_dir;
        fs::create_directories(case_dir.path() / "user");
        const std::string b = case_dir.file("beside.json");
        const std::string u = case_dir.file("user/settings.json");
        if (c.beside_text) test::write_file(case_dir, "beside.json", *c.beside_text);
        if (c.per_user_text) test::write_file(case_dir, "user/settings.json", *c.per_user_text);
        EXPECT_EQ(SettingsFiles(b, c.with_per_user ? u : "").load(), c.expected);
    }
}

TEST_F(SettingsFilesTest, SaveGoesBesideTheProgramWhileThatFolderCanBeWritten) {
    const SettingsFiles files(beside(), per_user());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(files.save(kBeside), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ConfigStore::read_from(beside()), kBeside);
    EXPECT_FALSE(fs::exists(fs::path(per_user()).parent_path())) << "no per-user copy needed";
}

TEST_F(SettingsFilesTest, AnUnwritableProgramFolderSavesPerUserQuietlyAndLoadsItBack) {
    const SettingsFiles files(unwritable(), per_user());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(files.save(kPerUser), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "nothing was lost";
    EXPECT_EQ(ConfigStore::read_from(per_user()), kPerUser);
    EXPECT_EQ(SettingsFiles(unwritable(), per_user()).load(), kPerUser);
}

TEST_F(SettingsFilesTest, ASaveFailingInBothPlacesPrintsOneLineNamingBoth) {
    test::write_file(dir, "config", "a file where the per-user folder should be");
    const SettingsFiles files(unwritable(), per_user());
    ::testing::internal::CaptureStdout();
    const std::string reason = files.save(kBeside);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "[!] Config save failed: " + reason + "\n");
    EXPECT_NE(reason.find(unwritable()), std::string::npos) << reason;
    EXPECT_NE(reason.find(per_user()), std::string::npos) << reason;

    // Without a per-user place, the failure is the one beside the program alone.
    ::testing::internal::CaptureStdout();
    const std::string alone = SettingsFiles(unwritable(), "").save(kBeside);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[!] Config save failed: " + alone + "\n");
    EXPECT_EQ(alone.find(per_user()), std::string::npos) << alone;
}

}  // namespace
}  // namespace qvr
