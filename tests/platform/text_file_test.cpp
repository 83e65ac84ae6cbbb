#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "temp_dir.h"

namespace qvr {
namespace {

using test::TempDir;

std::set<std::string> names_in(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace(name.begin(), name.end());
    }
    return names;
}

TEST(WriteTextFile, WritesUtf8WithTheStylesLineSeparatorsAndNoBom) {
    struct Case {
        PathStyle style;
        const char* text;
        const char* bytes;
    };
    const Case cases[] = {
        {PathStyle::windows, "a\nb\n\nc", "a\r\nb\r\n\r\nc"},
        {PathStyle::posix, "a\nb\n\nc", "a\nb\n\nc"},
        {PathStyle::windows,
         "Gr\xC3\xBC\xC3\x9F"
         "e\n",
         "Gr\xC3\xBC\xC3\x9F"
         "e\r\n"},
        {PathStyle::windows, "", ""},
    };
    TempDir dir;
    const std::string path = dir.file("out.txt");
    for (const Case& c : cases) {
        ASSERT_FALSE(write_text_file(path, c.text, WriteMode::replace, c.style));
        EXPECT_EQ(read_file_bytes(path), std::string(c.bytes)) << "text: " << c.text;
    }
    EXPECT_EQ(names_in(dir), std::set<std::string>{"out.txt"});
}

TEST(WriteTextFile, ReplaceReplacesAndCreateNewNeverOverwrites) {
    TempDir dir;
    const std::string path = dir.file("report.txt");

    ASSERT_FALSE(write_text_file(path, "first", WriteMode::create_new));
    EXPECT_EQ(read_file_bytes(path), "first");

    EXPECT_EQ(write_text_file(path, "second", WriteMode::create_new), std::errc::file_exists);
    EXPECT_EQ(read_file_bytes(path), "first");

    ASSERT_FALSE(write_text_file(path, "third", WriteMode::replace));
    EXPECT_EQ(read_file_bytes(path), "third");

    // No temporary file is left behind, whatever the outcome.
    EXPECT_EQ(names_in(dir), std::set<std::string>{"report.txt"});
}

TEST(WriteTextFile, FailureReturnsAnErrorAndLeavesNoTemporaryFile) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "taken");
    std::filesystem::create_directory(dir.path() / "taken" / "inner");

    // The folder is missing: nothing can be created.
    EXPECT_TRUE(write_text_file(dir.file("missing/report.txt"), "x"));
    // The temporary file is written, but the final move fails: a folder holds the name.
    EXPECT_TRUE(write_text_file(dir.file("taken"), "x", WriteMode::replace));
    EXPECT_EQ(write_text_file(dir.file("taken"), "x", WriteMode::create_new),
              std::errc::file_exists);

    EXPECT_EQ(names_in(dir), std::set<std::string>{"taken"});
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "taken" / "inner"));
}

TEST(ReadFileBytes, ReturnsEveryByteOrNothing) {
    TempDir dir;
    const std::string binary("a\0b\r\n\xFF", 6);
    const std::string path = test::write_file(dir, "bin", binary);

    EXPECT_EQ(read_file_bytes(path), binary);
    EXPECT_EQ(read_file_bytes(dir.file("missing")), std::nullopt);
    EXPECT_EQ(read_file_bytes(dir.str()), std::nullopt);
}

}  // namespace
}  // namespace qvr
