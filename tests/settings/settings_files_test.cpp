// The settings file beside the program with its per-user fallback.

#include "settings/settings_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "config_files.h"
#include "fake_yr_script.h"
#include "platform/text_file.h"
#include "settings/config_store.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;

const ScanConfig kBeside{"/beside/yr", "/beside/rules", {"/b"}, "/beside/out"};
const ScanConfig kPerUser{"/user/yr", "/user/rules", {"/u1", "/u2"}, "/user/out"};
const ScanConfig kChosenHere{"/here/yr", "/here/rules", {"/h"}, "/here/out"};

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

TEST_F(SettingsFilesTest, LoadPrefersTheFileBesideTheProgramWhileItsFolderCanBeWritten) {
    struct Case {
        const char* name;
        std::optional<std::string> beside_text;  // none: no file
        std::optional<std::string> per_user_text;
        bool with_per_user;  // false: no second place configured
        ScanConfig expected;
    };
    const std::string beside_json = test::config_text(kBeside);
    const std::string per_user_json = test::config_text(kPerUser);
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

// A file that stands there but was not read is told at load, with its reason and path; a
// file read in part names the entries left out; a file that is not there is no news.
TEST_F(SettingsFilesTest, LoadTellsOfAFileNotReadOrReadInPart) {
    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::vector<std::string> notices;
    };
    const std::string b = beside();
    const Case cases[] = {
        {"no file", std::nullopt, {}},
        {"a good file", test::config_text(kBeside), {}},
        {"invalid JSON",
         "{not json",
         {"[!] The settings file was not read (it is not valid JSON: "}},
        {"a UTF-16 file with its mark", std::string("\xFF\xFE{\0}\0", 6), {}},
        {"one entry of the wrong type",
         R"({"yr_path": 1, "yara_path": "/r"})",
         {"[!] The settings file's entry yr_path: not text was left out: " + b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(b);
        if (c.text) test::write_file(dir, "qvr_yara_x_config.json", *c.text);
        SettingsFiles files(b, "");
        files.load();
        ASSERT_EQ(files.load_notices().size(), c.notices.size());
        for (std::size_t i = 0; i < c.notices.size(); ++i) {
            EXPECT_EQ(files.load_notices()[i].substr(0, c.notices[i].size()), c.notices[i]);
            EXPECT_NE(files.load_notices()[i].find(b), std::string::npos) << "names the file";
        }
    }
}

// A read-only settings file beside the program in a folder that can be written: the save
// goes per user and says so, and the next start reads that save, not the older file.
TEST_F(SettingsFilesTest, ASaveThatWentPerUserIsWhatTheNextStartReads) {
    test::write_file(dir, "qvr_yara_x_config.json", test::config_text(kBeside));
    fs::permissions(beside(),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The file beside can't be replaced: as Windows refuses to replace a read-only file.
    SettingsFiles files(beside(), per_user(), [](const std::string&) { return true; });
    ASSERT_EQ(files.load(), kBeside);
    fs::create_directories(fs::path(per_user()).parent_path());
    ASSERT_EQ(test::write_config(per_user(), kPerUser), "");
    // Written later, whatever the file system's clock resolution (FAT's is 2 s).
    fs::last_write_time(per_user(), fs::last_write_time(beside()) + std::chrono::hours(1));
    SettingsFiles next(beside(), per_user(), [](const std::string&) { return true; });
    EXPECT_EQ(next.load(), kPerUser);
    // Said at start: the file beside still holds other choices.
    EXPECT_EQ(next.load_notices(),
              std::vector<std::string>{
                  "[!] The settings file beside the program is read-only: " + beside() +
                  "; the choices saved last were read from: " + per_user()});
    fs::permissions(beside(), fs::perms::owner_all);
    SettingsFiles writable(beside(), per_user(), [](const std::string&) { return true; });
    EXPECT_EQ(writable.load(), kBeside) << "a file beside that can be written holds the last save";
    EXPECT_TRUE(writable.load_notices().empty());

    // A save leaves the read-only file as it is, here as on Windows, and goes per user.
    fs::permissions(beside(), fs::perms::owner_read);
    const std::optional<std::string> before = read_file_bytes(beside());
    SettingsFiles read_only_beside(beside(), per_user(), [](const std::string&) { return true; });
    read_only_beside.load();
    const SettingsSave kept = read_only_beside.save(kChosenHere);
    EXPECT_EQ(kept.failure, "");
    EXPECT_EQ(kept.notices,
              std::vector<std::string>{"[!] The settings could not be saved beside the program "
                                       "(the file is read-only: " +
                                       beside() + "); saved for this user instead: " + per_user()});
    EXPECT_EQ(read_file_bytes(beside()), before);
    EXPECT_EQ(test::read_config(per_user()), kChosenHere);
    fs::permissions(beside(), fs::perms::owner_all);

    // The save itself says where it went when the file beside could not take it.
    SettingsFiles failing(unwritable(), per_user(), [](const std::string&) { return true; });
    ::testing::internal::CaptureStdout();
    const SettingsSave saved = failing.save(kBeside);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(saved.failure, "");
    ASSERT_EQ(saved.notices.size(), 1u);
    EXPECT_EQ(saved.notices[0].rfind("[!] The settings could not be saved beside the program (", 0),
              0u);
    EXPECT_TRUE(saved.notices[0].ends_with("; saved for this user instead: " + per_user()));
}

TEST_F(SettingsFilesTest, SaveGoesBesideTheProgramWhileThatFolderCanBeWritten) {
    SettingsFiles files(beside(), per_user());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(files.save(kBeside).failure, "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(test::read_config(beside()), kBeside);
    EXPECT_FALSE(fs::exists(fs::path(per_user()).parent_path())) << "no per-user copy needed";
}

TEST_F(SettingsFilesTest, AnUnwritableProgramFolderSavesPerUserQuietlyAndLoadsItBack) {
    SettingsFiles files(unwritable(), per_user());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(files.save(kPerUser).failure, "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "nothing was lost";
    EXPECT_EQ(test::read_config(per_user()), kPerUser);
    EXPECT_EQ(SettingsFiles(unwritable(), per_user()).load(), kPerUser);
}

TEST_F(SettingsFilesTest, ASaveFailingInBothPlacesPrintsOneLineNamingBoth) {
    test::write_file(dir, "config", "a file where the per-user folder should be");
    // Portable by the check, yet the write beside the program fails (the folder went, or
    // turned read-only meanwhile): the per-user file is tried next.
    SettingsFiles files(unwritable(), per_user(), [](const std::string&) { return true; });
    ::testing::internal::CaptureStdout();
    const std::string reason = files.save(kBeside).failure;
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "[!] Config save failed: " + reason + "\n");
    EXPECT_NE(reason.find(unwritable()), std::string::npos) << reason;
    EXPECT_NE(reason.find(per_user()), std::string::npos) << reason;

    // Without a per-user place, the failure is the one beside the program alone.
    ::testing::internal::CaptureStdout();
    const std::string alone = SettingsFiles(unwritable(), "").save(kBeside).failure;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[!] Config save failed: " + alone + "\n");
    EXPECT_EQ(alone.find(per_user()), std::string::npos) << alone;
}

const ScanConfig kChosen{"/chosen/yr", "/chosen/rules", {"/c"}, "/chosen/out"};

// An installed program shared by several users, or a portable copy: which file loads, what
// a save of the choices as loaded does (nothing, when none of them is the user's), and
// where the user's own next choices go. Whether the program's folder can be written is the
// seam here; the real check is tested with the platform layer.
TEST_F(SettingsFilesTest, SharedAndPortableInstalls) {
    enum class Place { beside, per_user };
    struct Case {
        const char* name;
        bool folder_writable;
        std::optional<std::string> beside_text;  // none: no file
        std::optional<std::string> per_user_text;
        ScanConfig loaded;
        bool unchanged_save_writes;  // saving the loaded choices writes a file
        Place chosen_go_to;
        bool kept_bad;  // the file replaced did not load and is kept as ".bad", with a notice
    };
    const std::string b = test::config_text(kBeside);
    const std::string u = test::config_text(kPerUser);
    const Case cases[] = {
        {"portable, both files", true, b, u, kBeside, true, Place::beside, false},
        {"portable, only the user's", true, std::nullopt, u, kPerUser, true, Place::beside, false},
        {"portable, neither", true, std::nullopt, std::nullopt, DEFAULTS(), true, Place::beside,
         false},
        {"portable, broken beside", true, "{", std::nullopt, DEFAULTS(), false, Place::beside,
         true},
        {"shared, both files: the user's wins", false, b, u, kPerUser, true, Place::per_user,
         false},
        {"shared, no user file: a starting point", false, b, std::nullopt, kBeside, false,
         Place::per_user, false},
        {"shared, neither", false, std::nullopt, std::nullopt, DEFAULTS(), false, Place::per_user,
         false},
        {"shared, broken user file still wins", false, b, "[1]", DEFAULTS(), false, Place::per_user,
         true},
        {"shared, broken starting point", false, "{", std::nullopt, DEFAULTS(), false,
         Place::per_user, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir case_dir;
        fs::create_directories(case_dir.path() / "program");
        const std::string beside_file = case_dir.file("program/settings.json");
        const std::string user_file = case_dir.file("user/qvr_v2/settings.json");
        if (c.beside_text) test::write_file(case_dir, "program/settings.json", *c.beside_text);
        if (c.per_user_text) {
            fs::create_directories(case_dir.path() / "user" / "qvr_v2");
            test::write_file(case_dir, "user/qvr_v2/settings.json", *c.per_user_text);
        }
        const auto bytes = [](const std::string& file) { return read_file_bytes(file); };
        const auto beside_before = bytes(beside_file);
        const auto user_before = bytes(user_file);
        std::vector<std::string> asked;
        SettingsFiles files(beside_file, user_file, [&](const std::string& folder) {
            asked.push_back(folder);
            return c.folder_writable;
        });

        EXPECT_EQ(files.load(), c.loaded);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.front(), case_dir.file("program")) << "asked of the program's folder";

        ::testing::internal::CaptureStdout();
        const SettingsSave unchanged = files.save(c.loaded);
        const SettingsSave chosen = files.save(kChosen);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  c.kept_bad
                      ? "[!] Config file could not be read; kept as: " +
                            (c.chosen_go_to == Place::beside ? beside_file : user_file) + ".bad\n"
                      : "");
        EXPECT_EQ(unchanged.failure, "");
        EXPECT_EQ(chosen.failure, "");
        EXPECT_TRUE(unchanged.notices.empty());

        const std::string& target = c.chosen_go_to == Place::beside ? beside_file : user_file;
        const std::string& other = c.chosen_go_to == Place::beside ? user_file : beside_file;
        EXPECT_EQ(test::read_config(target), kChosen);
        EXPECT_EQ(bytes(other), c.chosen_go_to == Place::beside ? user_before : beside_before)
            << "the other file was touched";
        const auto before = c.chosen_go_to == Place::beside ? beside_before : user_before;
        if (c.kept_bad) {
            EXPECT_EQ(chosen.notices,
                      std::vector<std::string>{
                          "[!] Config file could not be read; kept as: " + target + ".bad"});
            EXPECT_EQ(bytes(target + ".bad"), before);
        } else {
            EXPECT_TRUE(chosen.notices.empty());
            EXPECT_FALSE(fs::exists(target + ".bad"));
        }

        // A fresh start gives the user's choices back.
        EXPECT_EQ(SettingsFiles(beside_file, user_file,
                                [&](const std::string&) { return c.folder_writable; })
                      .load(),
                  kChosen);

        // Saving what was loaded wrote nothing where none of it was the user's choice.
        if (!c.unchanged_save_writes) {
            SettingsFiles again(beside_file, user_file,
                                [&](const std::string&) { return c.folder_writable; });
            // Put the files back as they were, then load and save without a change.
            for (const auto& [file, was] :
                 {std::pair{beside_file, beside_before}, std::pair{user_file, user_before}}) {
                fs::remove(file);
                fs::remove(file + ".bad");
                if (was) {
                    ASSERT_EQ(write_text_file(file, *was, WriteMode::replace, PathStyle::posix),
                              std::error_code());
                }
            }
            ::testing::internal::CaptureStdout();
            again.save(again.load());
            EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
            EXPECT_EQ(bytes(beside_file), beside_before);
            EXPECT_EQ(bytes(user_file), user_before);
        }
    }
}

// The user's settings folder on XDG desktops: a relative XDG_CONFIG_HOME is ignored.
TEST(XdgSettingsPath, AbsoluteConfigHomeOrHomeDotConfig) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/xdg/config", "/home/u", "/xdg/config/qvr_v2/qvr_yara_x_config.json"},
        {"/xdg/config/", "/home/u", "/xdg/config/qvr_v2/qvr_yara_x_config.json"},
        {"", "/home/u", "/home/u/.config/qvr_v2/qvr_yara_x_config.json"},
        {"relative/config", "/home/u", "/home/u/.config/qvr_v2/qvr_yara_x_config.json"},
        {"./config", "/home/u", "/home/u/.config/qvr_v2/qvr_yara_x_config.json"},
        {"~/config", "/home/u", "/home/u/.config/qvr_v2/qvr_yara_x_config.json"},
        {"relative", "", ""},
        {"", "relative/home", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.xdg) + " | " + c.home);
        EXPECT_EQ(xdg_settings_path(c.xdg, c.home), c.expected);
    }
}

}  // namespace
}  // namespace qvr
