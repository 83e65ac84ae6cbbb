#include "platform/long_path.h"

#include <gtest/gtest.h>

#include <string>

namespace qvr {
namespace {

// A folder name long enough that every path holding it is past the limit.
const std::string L(250, 'x');

struct LongPathCase {
    std::string input;
    std::string expected;
};

TEST(LongPathForm, WindowsFullPathsPastTheLimitGetTheLiteralForm) {
    const LongPathCase cases[] = {
        // drive paths, with the normalization the literal form no longer does for us
        {"C:\\" + L + "\\r.txt", "\\\\?\\C:\\" + L + "\\r.txt"},
        {"d:/" + L + "/r.txt", "\\\\?\\d:\\" + L + "\\r.txt"},
        {"C:\\a\\\\.\\" + L + "\\..\\b\\", "\\\\?\\C:\\a\\b"},
        {"C:\\..\\..\\" + L, "\\\\?\\C:\\" + L},
        // a segment's single trailing dot goes, two stay; the end loses dots and spaces
        {"C:\\" + L + "\\dir.\\f", "\\\\?\\C:\\" + L + "\\dir\\f"},
        {"C:\\" + L + "\\dir..\\f", "\\\\?\\C:\\" + L + "\\dir..\\f"},
        {"C:\\" + L + "\\name. . ", "\\\\?\\C:\\" + L + "\\name"},
        // shares: server and share are the root, which ".." does not leave
        {"\\\\srv\\share\\" + L, "\\\\?\\UNC\\srv\\share\\" + L},
        {"//srv/share/" + L + "/../x", "\\\\?\\UNC\\srv\\share\\x"},
        {"\\\\srv\\share\\..\\..\\" + L, "\\\\?\\UNC\\srv\\share\\" + L},
    };
    for (const LongPathCase& c : cases) {
        EXPECT_EQ(long_path_form(c.input, PathStyle::windows), c.expected) << c.input;
        // The literal form is left as it is.
        EXPECT_EQ(long_path_form(c.expected, PathStyle::windows), c.expected) << c.expected;
    }
}

TEST(LongPathForm, EverythingElseIsLeftAsItIs) {
    const std::string under_limit = "C:\\" + std::string(LONG_PATH_FROM - 4, 'a');
    const std::string accented = "C:\\" + [] {
        std::string s;
        for (std::size_t i = 0; i < LONG_PATH_FROM - 4; ++i) s += "\xC3\xA9";  // é: one unit
        return s;
    }();
    const std::string inputs[] = {
        "C:\\reports\\r.txt",               // short
        "C:\\reports\\..\\.\\r.txt",        // short, even when not normal
        under_limit,                        // one unit below the limit
        accented,                           // 2 bytes per character, one UTF-16 unit each
        "\\\\?\\C:\\" + L,                  // already literal
        "\\\\.\\pipe\\" + L,                // a device
        "\\??\\C:\\" + L,                   // an NT path
        L + "\\r.txt",                      // relative: the caller makes it full first
        "C:" + L,                           // relative to the drive's current folder
        "\\" + L,                           // relative to the current drive
        "\\\\srv" + std::string(300, 'y'),  // a server without a share
    };
    for (const std::string& input : inputs) {
        EXPECT_EQ(long_path_form(input, PathStyle::windows), input) << input;
    }
    // Posix paths have no such limit.
    EXPECT_EQ(long_path_form("/" + L + "/" + L, PathStyle::posix), "/" + L + "/" + L);
}

TEST(LongPathForm, TheLimitCountsUtf16UnitsFromItsFirstUnit) {
    const std::string at_limit = "C:\\" + std::string(LONG_PATH_FROM - 3, 'a');
    EXPECT_EQ(long_path_form(at_limit, PathStyle::windows), "\\\\?\\" + at_limit);
    // A character beyond U+FFFF is two units: 4 bytes but 2 units each.
    std::string astral = "C:\\";
    while (astral.size() < 3 + 2 * (LONG_PATH_FROM - 3)) astral += "\xF0\x9F\x98\x80";
    EXPECT_EQ(long_path_form(astral, PathStyle::windows), "\\\\?\\" + astral);
}

}  // namespace
}  // namespace qvr
