// The walk with options: excluded and too large files counted apart, the rest written into
// the list the scanner is handed, a name the list can't carry kept apart.

#include "scan/scan_selection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/text_file.h"
#include "temp_dir.h"

namespace qvr {
namespace {

namespace fs = std::filesystem;

const auto kNever = [] { return false; };

// A set, because the order in which the walk meets the files is not fixed. A set also hides a line
// written twice, which is why the test compares selection.listed() with the counts as well.
std::set<std::string> lines_of(const std::string& file) {
    const std::string text = read_file_bytes(file).value_or("");
    std::set<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.insert(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

TEST(ScanSelection, ExcludedAndLargeFilesAreCountedApartAndTheRestListed) {
    test::TempDir dir;
    const std::string t = dir.file("t");
    fs::create_directories(dir.path() / "t/lib/dist-packages/ansible");
    test::write_file(dir, "t/lib/dist-packages/ansible/a.py", "x");
    test::write_file(dir, "t/lib/dist-packages/b.py", "x");
    test::write_file(dir, "t/disk.iso", "x");
    test::write_file(dir, "t/keep.txt", "x");
    test::write_file(dir, "t/lib/keep.py", "x");
    // One byte over the limit of 60 set below, so it counts as skipped; edge.bin with exactly 60
    // stays.
    test::write_file(dir, "t/big.bin", std::string(61, 'x'));
    test::write_file(dir, "t/edge.bin", std::string(60, 'x'));  // at the limit: scanned
    // Windows doesn't allow a line break in a file name, so these files are made on posix only.
    // Each has a name can_be_listed refuses, for three different reasons.
    const bool odd_names = native_path_style() == PathStyle::posix;
    if (odd_names) {
        test::write_file(dir, "t/two\nlines", "x");
        test::write_file(dir, "t/ends in cr\r", "x");
        test::write_file(dir, "t/not utf8 \xFF", "x");
    }

    ScanOptions options;
    // The first pattern takes in both a.py, two levels below dist-packages' parent, and b.py
    // directly in it. The second is in capitals on purpose: it matches disk.iso only where case
    // doesn't count.
    options.exclusions = {"**/dist-packages/**", "*.ISO"};
    options.skip_larger = 60;
    ScanSelection selection(options, native_path_style());
    // Exclusions are what calls for a list; a size limit alone does not, as the next test shows.
    ASSERT_TRUE(selection.lists());
    const std::string list = dir.file("list.txt");
    // The list is begun before the walk, since judge fills it file by file, and ended before it is
    // read back below.
    selection.begin_list(list);
    const FileCount count = count_scannable_files(
        t, SCANNER_MAX_DEPTH, kNever, [&](const std::string& path, const std::string& relative) {
            return selection.judge(path, relative);
        });
    selection.end_list();

    const std::uint64_t odd = odd_names ? 3 : 0;
    // Case counts off Windows: the .iso stays there.
    const std::uint64_t iso_excluded = native_path_style() == PathStyle::windows ? 1 : 0;
    EXPECT_EQ(count.excluded, 2 + iso_excluded);
    EXPECT_EQ(count.skipped, 1u);
    // On posix 10 files split into 2 excluded, 1 skipped and 7 to scan, 3 of which are kept apart
    // and 4 listed. On Windows there are 7: 3 excluded, 1 skipped, 3 listed.
    EXPECT_EQ(count.files, 3 + (1 - iso_excluded) + odd);
    EXPECT_EQ(selection.alone().size(), odd);
    EXPECT_EQ(selection.listed(), count.files - odd);
    std::set<std::string> expected = {join_path(t, "keep.txt"),
                                      join_path(join_path(t, "lib"), "keep.py"),
                                      join_path(t, "edge.bin")};
    if (!iso_excluded) expected.insert(join_path(t, "disk.iso"));
    EXPECT_EQ(lines_of(list), expected);
}

TEST(ScanSelection, OnlyTheSizeLimitJudgesWithoutAList) {
    test::TempDir dir;
    fs::create_directories(dir.path() / "t");
    test::write_file(dir, "t/a", "xx");
    test::write_file(dir, "t/b", "x");
    ScanOptions options;
    // With a limit of 1 byte, a (2 bytes) is skipped and b (1 byte) is kept. No begin_list is
    // called here: judge works without a list.
    options.skip_larger = 1;
    ScanSelection selection(options, native_path_style());
    EXPECT_FALSE(selection.lists());
    EXPECT_TRUE(selection.judges());
    const FileCount count =
        count_scannable_files(dir.file("t"), SCANNER_MAX_DEPTH, kNever,
                              [&](const std::string& path, const std::string& relative) {
                                  return selection.judge(path, relative);
                              });
    EXPECT_EQ(count.files, 1u);
    EXPECT_EQ(count.skipped, 1u);
    // With default options there is nothing to judge by.
    EXPECT_FALSE(ScanSelection({}, native_path_style()).judges());
}

TEST(ScanSelection, WhatAListLineCarries) {
    EXPECT_TRUE(can_be_listed("/d/a b.exe"));
    // Only a '\r' at the end is a problem, as it would read as part of a "\r\n" line end; inside
    // the name it is kept.
    EXPECT_TRUE(can_be_listed("C:\\d\\cr\rinside"));
    EXPECT_FALSE(can_be_listed("/d/two\nlines"));
    EXPECT_FALSE(can_be_listed("/d/ends\r"));
    // The byte 0xFF never occurs in UTF-8.
    EXPECT_FALSE(can_be_listed("/d/\xFF"));
    EXPECT_FALSE(can_be_listed(""));
}

}  // namespace
}  // namespace qvr
