/*
 * Checks path handling through tables of inputs and expected spellings, with a loop that runs the
 * rows one after another. The path style is passed in as an argument, so Windows and POSIX rules
 * are both exercised whichever system runs the tests. Normalizing rewrites the spelling of a path,
 * joining and operand prefixing add characters but leave the rest as given, and the folder
 * comparison decides whether two spellings match. The table rows share no state, so their order is
 * free. The last test differs: it asks the running system and, for a moment, changes the working
 * directory of the whole process.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace qvr {
namespace {

// The expected text is also fed back in as an input, so a row's second string must itself be in
// normal form for the style under test.
struct PathCase {
    const char* input;
    const char* expected;
};

// Runs two checks per row: input to expected, then expected to itself. For "C:/a/../b" the first
// must give C:\a\..\b, and normalizing that again must change nothing. EXPECT_EQ does not stop the
// loop, so one run reports every failing row.
void expect_normal_forms(PathStyle style, std::initializer_list<PathCase> cases) {
    for (const PathCase& c : cases) {
        EXPECT_EQ(normalize_path(c.input, style), c.expected) << "input: " << c.input;
        // The normal form is a fixed point.
        EXPECT_EQ(normalize_path(c.expected, style), c.expected) << "input: " << c.expected;
    }
}

// The prefix decides what may be dropped. "C:/" keeps its separator because "C:" alone means the
// current folder on that drive, and "C:./foo" becomes C:foo, not C:\foo, for the same reason. ".."
// stays because removing it together with the part before it can lead to another folder when that
// part is a link.
TEST(NormalizePath, Windows) {
    expect_normal_forms(PathStyle::windows,
                        {
                            // forward slashes, mixed separators, trailing separator
                            {"C:/tools/yr.exe", R"(C:\tools\yr.exe)"},
                            {R"(C:/reports/)", R"(C:\reports)"},
                            {R"(C:\a/b\c/)", R"(C:\a\b\c)"},
                            // doubled separators and "." segments dropped, ".." kept
                            {"C://a//b", R"(C:\a\b)"},
                            {R"(C:\a\.\b\.)", R"(C:\a\b)"},
                            {"C:/a/../b", R"(C:\a\..\b)"},
                            {"./a/./b", R"(a\b)"},
                            {"../../x", R"(..\..\x)"},
                            // drive roots and drive-relative paths keep their meaning
                            {"C:/", R"(C:\)"},
                            {R"(C:\)", R"(C:\)"},
                            {"C://", R"(C:\)"},
                            {"C:/.", R"(C:\)"},
                            {"C:", "C:"},
                            {"C:foo/", R"(C:foo)"},
                            {"C:./foo", R"(C:foo)"},
                            {"C:../foo", R"(C:..\foo)"},
                            {"d:", "d:"},
                            // rooted on the current drive
                            {"/", R"(\)"},
                            {"/tools//yr.exe", R"(\tools\yr.exe)"},
                            // UNC: the leading double backslash stays, the rest normalizes
                            {"//server/share/dir/", R"(\\server\share\dir)"},
                            {R"(\\server\share\)", R"(\\server\share)"},
                            {R"(\\server\share)", R"(\\server\share)"},
                            {"//server//share/./x", R"(\\server\share\x)"},
                            {R"(\\?\C:\scan)", R"(\\?\C:\scan)"},
                            // relative paths stay relative; what reduces to nothing is this folder
                            {"yr.exe", "yr.exe"},
                            {"a/b/", R"(a\b)"},
                            {".", "."},
                            {"./", "."},
                            {"..", ".."},
                            {"", ""},
                            // a colon that is no drive is an ordinary character
                            {"1:/x", R"(1:\x)"},
                        });
}

// Unlike in the Windows style, two leading slashes have no special role: "//a" becomes "/a". A
// drive letter has none either, so "C:/x" is a relative path whose first part is "C:".
TEST(NormalizePath, Posix) {
    expect_normal_forms(PathStyle::posix, {
                                              {"/usr/local/bin/yr", "/usr/local/bin/yr"},
                                              {"/reports/", "/reports"},
                                              {"/a//b///c", "/a/b/c"},
                                              {"//a", "/a"},
                                              {"/a/./b/.", "/a/b"},
                                              {"/a/../b", "/a/../b"},
                                              {"/", "/"},
                                              {"///", "/"},
                                              {"/.", "/"},
                                              {"./yr", "yr"},
                                              {"a/b/", "a/b"},
                                              {"../x/", "../x"},
                                              {".", "."},
                                              {"./", "."},
                                              {"", ""},
                                              // a backslash is an ordinary character on POSIX
                                              {R"(a\b/)", R"(a\b)"},
                                              {"C:/x", "C:/x"},
                                          });
}

// The folder is not normalized on the way: "C:/reports/" keeps its forward slashes and only gains
// the name. No separator is added after "" or "C:", since "\r.txt" or "C:\r.txt" would be rooted
// instead of relative. In the POSIX style a final backslash belongs to the folder's name, so
// "dir\" still gets a slash.
TEST(JoinPath, AddsExactlyOneSeparator) {
    struct JoinCase {
        PathStyle style;
        const char* folder;
        const char* name;
        const char* expected;
    };
    const JoinCase cases[] = {
        {PathStyle::windows, R"(C:\reports)", "r.txt", R"(C:\reports\r.txt)"},
        {PathStyle::windows, R"(C:\reports\)", "r.txt", R"(C:\reports\r.txt)"},
        {PathStyle::windows, "C:/reports/", "r.txt", "C:/reports/r.txt"},
        {PathStyle::windows, R"(C:\)", "r.txt", R"(C:\r.txt)"},
        {PathStyle::windows, "C:", "r.txt", "C:r.txt"},
        {PathStyle::windows, "", "r.txt", "r.txt"},
        {PathStyle::posix, "/home/u", "r.txt", "/home/u/r.txt"},
        {PathStyle::posix, "/home/u/", "r.txt", "/home/u/r.txt"},
        {PathStyle::posix, "/", "r.txt", "/r.txt"},
        {PathStyle::posix, "", "r.txt", "r.txt"},
        {PathStyle::posix, R"(dir\)", "r.txt", R"(dir\/r.txt)"},
    };
    for (const JoinCase& c : cases) {
        EXPECT_EQ(join_path(c.folder, c.name, c.style), c.expected)
            << "folder: " << c.folder << " name: " << c.name;
    }
}

// The comparison works on the text of the paths: Z:\data\..\data\case counts as different from
// Z:\data\case, because ".." is not resolved.
TEST(SameFolder, OtherSpellingsOfOneFolderAreOneAndOthersAreNot) {
    struct SameCase {
        PathStyle style;
        const char* a;
        const char* b;
        bool same;
    };
    // Some literals are split in two because a hexadecimal escape takes in every hex digit that
    // follows, so a "d" directly after \xB3 would become part of the escape. The pair \xC3\x97 and
    // \xC3\xB7 differs by 0x20 in its last byte, just as \xC3\x89 and \xC3\xA9 do, yet only the
    // latter pair is equal: case folding can't rest on that distance alone.
    const SameCase cases[] = {
        // separators, a trailing separator, doubled separators, "." parts
        {PathStyle::windows, R"(Z:\data\case)", "Z:/data/case/", true},
        {PathStyle::windows, R"(Z:\data\case)", R"(Z:\data\\.\case\)", true},
        // letter case, also beyond ASCII (what Windows users name folders with)
        {PathStyle::windows, R"(Z:\Data\Case)", R"(z:\DATA\case)", true},
        {PathStyle::windows, "C:\\Users\\Jos\xC3\xA9", "c:\\users\\JOS\xC3\x89", true},
        {PathStyle::windows, "D:\\\xD0\x96\xD1\x83\xD0\xBA", "d:\\\xD0\xB6\xD0\xA3\xD0\x9A", true},
        {PathStyle::windows, "D:\\\xCE\xA3\xCE\xB1", "D:\\\xCF\x83\xCE\x91", true},
        {PathStyle::windows,
         "D:\\\xC5\x81\xC3\xB3"
         "d\xC5\xBA",
         "D:\\\xC5\x82\xC3\x93"
         "D\xC5\xB9",
         true},
        // the long-path forms
        {PathStyle::windows, R"(\\?\C:\data)", R"(C:\DATA\)", true},
        {PathStyle::windows, R"(\\?\UNC\srv\share\x)", R"(\\SRV\share\x)", true},
        // roots keep their meaning: the drive root is not the drive's current folder
        {PathStyle::windows, "C:/", R"(C:\)", true},
        {PathStyle::windows, "C:", R"(C:\)", false},
        // other folders
        {PathStyle::windows, R"(Z:\data\case)", R"(Z:\data\case2)", false},
        {PathStyle::windows, R"(Z:\data\case)", R"(Z:\data\..\data\case)", false},
        {PathStyle::windows, "D:\\\xC3\x97", "D:\\\xC3\xB7", false},
        {PathStyle::windows, R"(\\srv\a)", R"(\\srv\b)", false},
        // POSIX: case and backslashes are part of the name; separators are not
        {PathStyle::posix, "/data/case", "/data//case/", true},
        {PathStyle::posix, "/data/./case", "/data/case", true},
        {PathStyle::posix, "/data/Case", "/data/case", false},
        {PathStyle::posix, R"(/data\case)", "/data/case", false},
    };
    for (const SameCase& c : cases) {
        EXPECT_EQ(same_folder(c.a, c.b, c.style), c.same) << c.a << " vs " << c.b;
        // The same pair with its sides swapped, so that the answer can't depend on which spelling
        // comes first.
        EXPECT_EQ(same_folder(c.b, c.a, c.style), c.same) << c.b << " vs " << c.a;
    }
    // Ill-formed UTF-8 is kept as it is, never taken for a letter.
    EXPECT_FALSE(same_folder("D:\\\xC3", "D:\\\xC3\x83", PathStyle::windows));
    // Shows the form of the key itself: the letter is folded to upper case, while the stray byte
    // \xFF passes through unchanged.
    EXPECT_EQ(folder_key("D:\\a\xFF", PathStyle::windows), "D:\\A\xFF");
}

// Command-line tools commonly read an argument that starts with a dash as an option. Only the
// first character of the whole path counts: "/srv/-x" has its dash further in and stays. The
// prefix uses the style's own separator, and nothing else is tidied, so "C:/data/" keeps its
// slashes and its trailing separator.
TEST(OperandPath, ALeadingDashGetsTheCurrentFolderPrefix) {
    struct OperandCase {
        PathStyle style;
        const char* path;
        const char* expected;
    };
    const OperandCase cases[] = {
        {PathStyle::posix, "--help", "./--help"},
        {PathStyle::posix, "-x", "./-x"},
        {PathStyle::posix, "-", "./-"},
        {PathStyle::posix, "-rules/a.yar", "./-rules/a.yar"},
        {PathStyle::windows, "--help", R"(.\--help)"},
        {PathStyle::windows, R"(-x\y)", R"(.\-x\y)"},
        // Anything else is left exactly as it is.
        {PathStyle::posix, "", ""},
        {PathStyle::posix, "/srv/-x", "/srv/-x"},
        {PathStyle::posix, "a-b", "a-b"},
        {PathStyle::posix, "./-x", "./-x"},
        {PathStyle::windows, R"(C:\-x)", R"(C:\-x)"},
        {PathStyle::windows, "C:/data/", "C:/data/"},
        {PathStyle::windows, R"(\server\-share)", R"(\server\-share)"},
    };
    for (const OperandCase& c : cases) {
        EXPECT_EQ(operand_path(c.path, c.style), c.expected) << "path: " << c.path;
    }
}

TEST(LineSeparators, FollowTheStyle) {
    EXPECT_EQ(line_separator(PathStyle::posix), "\n");
    EXPECT_EQ(line_separator(PathStyle::windows), "\r\n");

    // Every line feed gets its own carriage return, adjacent ones included: three line feeds turn
    // these 6 bytes into 9.
    EXPECT_EQ(to_platform_newlines("a\nb\n\nc", PathStyle::windows), "a\r\nb\r\n\r\nc");
    EXPECT_EQ(to_platform_newlines("\n", PathStyle::windows), "\r\n");
    EXPECT_EQ(to_platform_newlines("no break", PathStyle::windows), "no break");
    // In the POSIX style the text comes back unchanged, with its final line feed.
    EXPECT_EQ(to_platform_newlines("a\nb\n", PathStyle::posix), "a\nb\n");
    EXPECT_EQ(to_platform_newlines("", PathStyle::windows), "");
}

TEST(SystemPaths, AppBasePathIsTheFolderOfThisExecutableNotTheWorkingDirectory) {
    // Resolved before the working directory changes, since a relative TEST_BINARY_DIR would
    // otherwise be looked up from the temporary folder. canonical throws if the folder doesn't
    // exist.
    const auto expected = std::filesystem::canonical(TEST_BINARY_DIR);
    const auto old_cwd = std::filesystem::current_path();
    // Moves away from where the test was started, so that a base path taken from the working
    // directory would show up as the temporary folder.
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    const std::string base = app_base_path();
    // Restored before the first assertion: a failing ASSERT leaves the test at once, and later
    // tests in this process would then run in the temporary folder.
    std::filesystem::current_path(old_cwd);

    // Must stop the test here, because canonical throws on an empty path.
    ASSERT_FALSE(base.empty());
    // Both sides go through canonical, so links and differences in spelling, such as a trailing
    // separator, don't count as a mismatch.
    EXPECT_EQ(std::filesystem::canonical(std::filesystem::path(base)), expected);
    EXPECT_FALSE(home_dir().empty());
}

}  // namespace
}  // namespace qvr
