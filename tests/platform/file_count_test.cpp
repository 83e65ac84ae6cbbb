#include "platform/file_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/fs_path.h"
#include "platform/long_path.h"
#include "temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qvr {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const auto kNever = [] { return false; };

// Folders nested `levels` deep below `root`, one file in each (the root's own included).
void nest(const fs::path& root, int levels) {
    fs::path at = root;
    for (int i = 0; i <= levels; ++i) {
        fs::create_directories(at);
        std::ofstream(at / "f") << "x";
        at /= "d";
    }
}

TEST(FileCount, CountsWhatTheScannerTakesIn) {
    TempDir dir;
    fs::create_directories(dir.path() / "t/sub dir/deeper");
    test::write_file(dir, "t/a.bin", "x");
    test::write_file(dir, "t/empty", "");
    test::write_file(dir, "t/sub dir/b c.bin", "x");
    test::write_file(dir, "t/sub dir/deeper/d.bin", "x");
#ifndef _WIN32
    // Links are neither followed nor counted; a FIFO holds no data to scan.
    fs::create_symlink(dir.path() / "t/a.bin", dir.path() / "t/link to file");
    fs::create_directory_symlink(dir.path() / "t/sub dir", dir.path() / "t/link to folder");
    ASSERT_EQ(::mkfifo(dir.file("t/fifo").c_str(), 0600), 0);
#endif
    struct Case {
        const char* name;
        std::string path;
        std::size_t depth;
        std::uint64_t files;
    };
    const Case cases[] = {
        {"a folder, recursively", dir.file("t"), SCANNER_MAX_DEPTH, 4},
        {"a folder's own files only", dir.file("t"), 0, 2},
        {"one level down", dir.file("t"), 1, 3},
        {"a file", dir.file("t/a.bin"), SCANNER_MAX_DEPTH, 1},
        {"an empty file", dir.file("t/empty"), 0, 1},
        {"a missing path", dir.file("gone"), SCANNER_MAX_DEPTH, 0},
#ifndef _WIN32
        {"a link to a folder, as the target", dir.file("t/link to folder"), SCANNER_MAX_DEPTH, 2},
        {"a link to a file, as the target", dir.file("t/link to file"), 0, 1},
        {"a FIFO, as the target", dir.file("t/fifo"), 0, 0},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileCount got = count_scannable_files(c.path, c.depth, kNever);
        EXPECT_EQ(got.files, c.files);
        EXPECT_TRUE(got.finished);
    }
}

// yr enters folders down to its depth limit and no further.
TEST(FileCount, StopsAtTheDepthLimit) {
    TempDir dir;
    nest(dir.path() / "t", 12);
    EXPECT_EQ(count_scannable_files(dir.file("t"), 12, kNever).files, 13u);
    EXPECT_EQ(count_scannable_files(dir.file("t"), 5, kNever).files, 6u);
}

// Paths past the old 260-character limit, made through the long form where the system
// needs it (Windows), as a user's tree may hold them.
fs::path long_capable(const fs::path& path) {
    return to_fs_path(long_path_form(to_utf8(path)));
}

// A tree whose deepest files lie past 260 characters; the files counted wherever they are,
// whichever form the target is given in, and a folder met again through links is entered
// once, so the walk ends.
TEST(FileCount, CountsPastTheOldPathLimitInEveryFormAndEndsInLoops) {
    TempDir dir;
    const std::string segment(50, 'd');
    fs::path deep = dir.path() / "t";
    std::uint64_t made = 0;
    for (int level = 0; level < 6; ++level) {
        deep /= segment;
        fs::create_directories(long_capable(deep));
        std::ofstream(long_capable(deep / "f.bin")) << "x";
        ++made;
    }
    ASSERT_GT(to_utf8(deep / "f.bin").size(), 300u);
    ASSERT_EQ(made, 6u);
#ifdef _WIN32
    const std::string device_form = "\\\\?\\" + dir.file("t");
#else
    // Two links to the folder itself in its deepest folder: never followed.
    fs::create_directory_symlink(".", deep / "a");
    fs::create_directory_symlink(".", deep / "b");
    fs::create_directory_symlink(dir.path() / "t", deep / "up");
#endif
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"the plain form", dir.file("t")},
        {"a trailing separator", dir.file("t") + std::string(1, fs::path::preferred_separator)},
#ifdef _WIN32
        {"the \\\\?\\ form", device_form},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileCount got = count_scannable_files(c.path, SCANNER_MAX_DEPTH, kNever);
        EXPECT_EQ(got.files, made);
        EXPECT_TRUE(got.finished);
    }
}

// A folder reached again by another path is the same folder: what ends a loop the system
// shows as plain folders (Wine shows a Unix link so, a bind mount is one).
TEST(FileIdentity, IsTheSameForEveryPathToAFolderAndDiffersBetweenFolders) {
    TempDir dir;
    fs::create_directories(dir.path() / "t" / "sub");
    const auto folder = file_identity(dir.file("t"));
    ASSERT_TRUE(folder.has_value());
    const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
    EXPECT_EQ(file_identity(dir.file("t") + separator + "sub" + separator + ".."), folder);
    EXPECT_EQ(file_identity(dir.file("t") + separator + "."), folder);
    EXPECT_NE(file_identity(dir.file("t") + separator + "sub"), folder);
    EXPECT_FALSE(file_identity(dir.file("gone")).has_value());
#ifndef _WIN32
    fs::create_directory_symlink(dir.path() / "t", dir.path() / "link");
    EXPECT_EQ(file_identity(dir.file("link")), folder);
#endif
}

TEST(FolderEntries, TellsFilesFoldersAndLinksApart) {
    TempDir dir;
    fs::create_directories(dir.path() / "t" / "sub");
    test::write_file(dir, "t/f", "x");
#ifndef _WIN32
    fs::create_directory_symlink(dir.path() / "t" / "sub", dir.path() / "t" / "link");
#endif
    const auto entries = folder_entries(dir.file("t"));
    ASSERT_TRUE(entries.has_value());
    std::map<std::string, EntryKind> kinds;
    for (const FolderEntry& e : *entries) kinds[e.name] = e.kind;
    std::map<std::string, EntryKind> expected = {{"f", EntryKind::file},
                                                 {"sub", EntryKind::folder}};
#ifndef _WIN32
    expected["link"] = EntryKind::link;
#endif
    EXPECT_EQ(kinds, expected);
    EXPECT_FALSE(folder_entries(dir.file("gone")).has_value());
}

TEST(FileCount, EndsAtOnceWhenCancelled) {
    TempDir dir;
    fs::create_directories(dir.path() / "t");
    for (int i = 0; i < 50; ++i) test::write_file(dir, "t/f" + std::to_string(i), "x");
    std::atomic<int> asked{0};
    const FileCount got =
        count_scannable_files(dir.file("t"), SCANNER_MAX_DEPTH, [&] { return ++asked > 10; });
    EXPECT_FALSE(got.finished);
    EXPECT_LT(got.files, 50u);
    EXPECT_LE(asked.load(), 12);
}

}  // namespace
}  // namespace qvr
