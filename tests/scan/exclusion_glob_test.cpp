// Exclusion patterns: which files each leaves out, on both path styles, and the patterns
// refused before a scan with the reason.

#include "scan/exclusion_glob.h"

#include <gtest/gtest.h>

#include "scan/scan_options.h"

#include <optional>
#include <string>
#include <vector>

namespace qvr {
namespace {

constexpr PathStyle win = PathStyle::windows;
constexpr PathStyle posix = PathStyle::posix;

TEST(ExclusionGlob, WhichFilesAPatternLeavesOut) {
    struct Case {
        const char* pattern;
        PathStyle style;
        const char* relative;  // below the target
        const char* full;
        bool excluded;
    };
    const Case cases[] = {
        // A folder anywhere, by the path below the target or by the full path.
        {"**/dist-packages/**", posix, "python3/dist-packages/ansible/x.py",
         "/usr/lib/python3/dist-packages/ansible/x.py", true},
        {"**/dist-packages/**", posix, "ansible/x.py",
         "/usr/lib/python3/dist-packages/ansible/x.py", true},
        {"**/dist-packages/**", posix, "site-packages/x.py", "/usr/lib/site-packages/x.py", false},
        {"**/dist-packages/**", posix, "dist-packages-old/x", "/u/dist-packages-old/x", false},
        // A name: the file's own name, wherever it lies.
        {"*.iso", posix, "img/disk.iso", "/data/img/disk.iso", true},
        {"*.iso", posix, "img/disk.iso.txt", "/data/img/disk.iso.txt", false},
        {"*.ISO", posix, "disk.iso", "/data/disk.iso", false},  // case counts off Windows
        {"*.ISO", win, "disk.iso", "D:\\data\\disk.iso", true},
        {"disk.?so", posix, "a/disk.iso", "/d/a/disk.iso", true},
        {"[!a-c]*.log", posix, "x/db.log", "/d/x/db.log", true},
        {"[!a-c]*.log", posix, "x/app.log", "/d/x/app.log", false},
        {"[]]x", posix, "]x", "/d/]x", true},
        // '*' stays within one name; a relative pattern with a folder is rooted at the target.
        {"cache/*", posix, "cache/a", "/t/cache/a", true},
        {"cache/*", posix, "cache/sub/a", "/t/cache/sub/a", false},
        {"cache/*", posix, "x/cache/a", "/t/x/cache/a", false},
        {"cache/**", posix, "cache/sub/a", "/t/cache/sub/a", true},
        // An absolute pattern, by the full path; Windows separators, case and the long form.
        {"C:\\Windows\\WinSxS\\**", win, "WinSxS\\x\\a.dll", "C:\\Windows\\WinSxS\\x\\a.dll", true},
        {"C:\\Windows\\WinSxS\\**", win, "a.dll", "c:/windows/winsxs/a.dll", true},
        {"C:\\Windows\\WinSxS\\**", win, "a.dll", "\\\\?\\C:\\Windows\\WinSxS\\a.dll", true},
        {"C:\\Windows\\WinSxS\\**", win, "a.dll", "D:\\Windows\\WinSxS\\a.dll", false},
        // "**" crosses drives and UNC roots; a UNC pattern is no drive's.
        {"**\\WinSxS\\**", win, "a.dll", "E:\\Windows\\WinSxS\\a.dll", true},
        {"**\\WinSxS\\**", win, "a.dll", "\\\\srv\\share\\WinSxS\\a.dll", true},
        {"\\\\srv\\share\\**", win, "a", "\\\\?\\UNC\\srv\\share\\x\\a", true},
        {"\\\\srv\\share\\**", win, "a", "\\\\SRV\\Share\\a", true},
        {"\\\\srv\\share\\**", win, "srv\\share\\a", "C:\\srv\\share\\a", false},
        {"/srv/**", posix, "a", "/srv/a", true},
        {"/srv/**", posix, "srv/a", "/home/srv/a", false},
        // Letters beyond ASCII fold on Windows too.
        {"ДАННЫЕ\\**", win, "данные\\x", "C:\\t\\данные\\x", true},
        {"Écran*", win, "écran.png", "C:\\t\\écran.png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.full);
        std::string error;
        const auto glob = ExclusionGlob::compile(c.pattern, c.style, error);
        ASSERT_TRUE(glob) << error;
        EXPECT_EQ(glob->matches(c.relative, c.full), c.excluded);
    }
}

TEST(ExclusionGlob, MalformedOrAllExcludingListsAreRefusedWithTheirReason) {
    struct Case {
        std::vector<std::string> patterns;
        std::optional<std::string> problem;  // a part of the message
    };
    const Case cases[] = {
        {{"*.iso", "**/tmp/**"}, std::nullopt},
        {{}, std::nullopt},
        {{"ok", "[a-"}, "exclusion 2 ([a-): a '[' has no closing ']'"},
        {{"[z-a]"}, "runs backwards"},
        {{"a**/b"}, "'**' must be a whole name"},
        {{"**.tmp"}, "'**' must be a whole name"},
        // '\' separates only on Windows: elsewhere this is one name.
        {{"C:\\Windows\\**"}, "'**' must be a whole name"},
        {{"\xFF.bin"}, "not valid UTF-8"},
        {{"a\nb"}, "no line break"},
        {{""}, "empty"},
        {{"*"}, "leaves out every file"},
        {{"**"}, "leaves out every file"},
        {{"**/*"}, "leaves out every file"},
        {{"*/**"}, "leaves out every file"},
        {{"**/*.*"}, std::nullopt},  // files without a dot stay
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patterns.empty() ? "(none)" : c.patterns.back());
        const std::optional<std::string> got = exclusions_problem(c.patterns, posix);
        ASSERT_EQ(got.has_value(), c.problem.has_value()) << got.value_or("");
        if (got) {
            EXPECT_NE(got->find(*c.problem), std::string::npos) << *got;
        }
    }
}

TEST(ExclusionGlob, TenThousandPatternsAreOneSet) {
    std::vector<std::string> patterns;
    for (int i = 0; i < 10000; ++i) patterns.push_back("**/build-" + std::to_string(i) + "/**");
    std::string error;
    const auto set = compile_exclusions(patterns, posix, error);
    ASSERT_TRUE(set) << error;
    EXPECT_TRUE(set->excludes("a/build-9999/x.o", "/t/a/build-9999/x.o"));
    EXPECT_FALSE(set->excludes("a/build-10000/x.o", "/t/a/build-10000/x.o"));
    patterns.resize(MAX_EXCLUSIONS + 1, "x");
    EXPECT_TRUE(exclusions_problem(patterns, posix).has_value());
}

TEST(ExclusionGlob, OnePatternALineBlanksAndSpacesDropped) {
    EXPECT_EQ(exclusion_lines("  *.iso \r\n\r\n**/tmp/**\n\t\n  "),
              (std::vector<std::string>{"*.iso", "**/tmp/**"}));
    EXPECT_TRUE(exclusion_lines("").empty());
}

}  // namespace
}  // namespace qvr
