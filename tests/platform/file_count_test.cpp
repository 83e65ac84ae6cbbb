#include "platform/file_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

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
