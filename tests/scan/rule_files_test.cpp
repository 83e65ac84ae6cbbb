#include "scan/rule_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "deadline.h"
#include "platform/folder_entries.h"
#include "platform/fs_path.h"
#include "platform/long_path.h"
#include "platform/sha256.h"
#include "temp_dir.h"

#ifdef _WIN32
#include "platform/win32/win32_util.h"
// After windows.h.
#include <winioctl.h>
#else
#include <sys/stat.h>
#endif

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
    const auto got = list_rule_files(dir.file("rules")).files;
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].path, expected[i].path) << i;
        EXPECT_EQ(got[i].sha256, expected[i].sha256) << got[i].path;
    }
}

// Rule files past the old 260-character limit are listed with their digests; a folder that
// can't be listed is named, and the files beside and after it are listed all the same.
TEST(RuleFiles, DeepFoldersAreListedAndAnUnreadableOneIsNamedNotAnEnd) {
    test::TempDir dir;
    const std::string segment(60, 's');
    fs::path deep = dir.path() / "rules";
    for (int level = 0; level < 5; ++level) deep /= segment;
    const fs::path deep_long = to_fs_path(long_path_form(to_utf8(deep)));
    fs::create_directories(deep_long);
    const std::string text = "rule deep { condition: true }";
    std::ofstream(deep_long / "deep.yar") << text;
    ASSERT_GT(to_utf8(deep / "deep.yar").size(), 300u);
    std::vector<RuleFile> expected = {
        {normalize_path(to_utf8(deep / "deep.yar")), sha256_hex(text)}};
    for (const char* name : {"a.yar", "m.yar", "z.yar"}) {
        const std::string path = test::write_file(dir, std::string("rules/") + name, name);
        expected.push_back({normalize_path(path), sha256_hex(name)});
    }
    std::vector<std::string> unlisted;
#ifndef _WIN32
    // A folder without the right to list it (root may list any: then it is listed).
    fs::create_directories(dir.path() / "rules" / "locked");
    test::write_file(dir, "rules/locked/hidden.yar", "x");
    fs::permissions(dir.path() / "rules" / "locked", fs::perms::none);
    const bool can_lock = !folder_entries(dir.file("rules/locked")).has_value();
    if (can_lock)
        unlisted.push_back(normalize_path(dir.file("rules/locked")));
    else
        expected.push_back({normalize_path(dir.file("rules/locked/hidden.yar")), sha256_hex("x")});
#endif
    std::sort(expected.begin(), expected.end(),
              [](const RuleFile& a, const RuleFile& b) { return a.path < b.path; });
    const RuleFileList got = list_rule_files(dir.file("rules"));
#ifndef _WIN32
    fs::permissions(dir.path() / "rules" / "locked", fs::perms::owner_all);
#endif
    ASSERT_EQ(got.files.size(), expected.size());
    for (std::size_t i = 0; i < got.files.size(); ++i) {
        EXPECT_EQ(got.files[i].path, expected[i].path) << i;
        EXPECT_EQ(got.files[i].sha256, expected[i].sha256) << got.files[i].path;
    }
    EXPECT_EQ(got.unlisted_folders, unlisted);
}

TEST(RuleFiles, FileGivesItselfWhateverItsName) {
    test::TempDir dir;
    const std::string text = "rule only { condition: true }";
    const std::string path = test::write_file(dir, "my rules.txt", text);
    const auto got = list_rule_files(path).files;
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, normalize_path(path));
    EXPECT_EQ(got[0].sha256, sha256_hex(text));
}

TEST(RuleFiles, MissingOrEmptyPathGivesNone) {
    test::TempDir dir;
    EXPECT_TRUE(list_rule_files(dir.file("gone.yar")).files.empty());
    EXPECT_TRUE(list_rule_files("").files.empty());
    EXPECT_TRUE(list_rule_files(dir.str()).files.empty());  // a folder without rules
}

#ifndef _WIN32
// A rule file swapped for a FIFO is listed (it is there for the scanner to find) without a
// digest, and the listing never waits for a writer; a hang is caught by the time-out.
TEST(RuleFiles, AFifoNamedAsARuleFileHasNoDigestAndNeverBlocks) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "rules");
    const std::string text = "rule a { condition: true }";
    const std::string regular = test::write_file(dir, "rules/a.yar", text);
    const std::string fifo = dir.file("rules/x.yar");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    auto listed = std::async(std::launch::async, [&] {
        return std::pair(list_rule_files(dir.file("rules")).files, list_rule_files(fifo).files);
    });
    ASSERT_EQ(listed.wait_for(test::kPrompt), std::future_status::ready) << "listing waited";
    const auto [folder, single] = listed.get();
    ASSERT_EQ(folder.size(), 2u);
    EXPECT_EQ(folder[0].path, normalize_path(regular));
    EXPECT_EQ(folder[0].sha256, sha256_hex(text));
    EXPECT_EQ(folder[1].path, normalize_path(fifo));
    EXPECT_EQ(folder[1].sha256, std::nullopt);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].sha256, std::nullopt);
}
#endif

// Makes the file at `path` `size` bytes long without writing them; false when the file
// system can't. (The C runtime's resize on Windows stops at 2 GiB.)
bool make_sparse(const std::string& path, unsigned long long size, std::string& why) {
#ifdef _WIN32
    win32::Handle file(::CreateFileW(win32::to_utf16(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD ignored = 0;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (file) {
        ::DeviceIoControl(file.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    }
    if (file && ::SetFileInformationByHandle(file.get(), FileEndOfFileInfo, &end, sizeof(end))) {
        return true;
    }
    why = win32::make_win32_error(::GetLastError()).message();
    return false;
#else
    std::error_code error;
    fs::resize_file(to_fs_path(path), size, error);
    why = error.message();
    return !error;
#endif
}

// Stop while a huge rule file is hashed (sparse: minutes of hashing, no room on the disk)
// ends the listing at once; the files found so far come back, the unfinished one without
// a digest. Not ending is caught by the time-out, well below the hashing's own length.
TEST(RuleFiles, StopMidHashReturnsPromptly) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "rules");
    const std::string huge = test::write_file(dir, "rules/huge.yar", "rule h { condition: true }");
    std::string why;
    if (!make_sparse(huge, 256ull << 30, why))
        GTEST_SKIP() << "no sparse 256 GiB file here: " << why;

    std::stop_source stop;
    auto listed = std::async(std::launch::async, [&, token = stop.get_token()] {
        return list_rule_files(dir.file("rules"), native_path_style(), token).files;
    });
    // Well into the hashing (a stop before it began would prove less), yet far from its end.
    EXPECT_EQ(listed.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    stop.request_stop();
    const auto stopped_at = std::chrono::steady_clock::now();
    ASSERT_EQ(listed.wait_for(test::kPrompt), std::future_status::ready) << "Stop was not seen";
    const auto files = listed.get();
    std::cout << "stop to return: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - stopped_at)
                     .count()
              << " ms\n";
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, normalize_path(huge));
    EXPECT_EQ(files[0].sha256, std::nullopt);

    // A stop before the walk: nothing is walked or hashed.
    EXPECT_TRUE(
        list_rule_files(dir.file("rules"), native_path_style(), stop.get_token()).files.empty());
}

}  // namespace
}  // namespace qvr
