#include "scan/json_string.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

namespace qvr {
namespace {

// The library's own writing of the same string, which reports are read back with.
std::string library_form(const std::string& value) {
    return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string escaped(const std::string& value) {
    std::string out = "x";  // appended to, never replaced
    append_json_string(out, value);
    return out.substr(1);
}

TEST(JsonString, WritesWhatTheLibraryWrites) {
    const std::string cases[] = {
        "",
        "C:\\data\\file \"quoted\".exe",
        "/srv/tab\there/new\nline/cr\r/bell\a/esc\x1b/del\x7f/nul" + std::string(1, '\0'),
        "\b\f\x01\x1f ",
        "na\xc3\xafve \xe2\x80\xa8 \xf0\x9d\x92\xb5 \xef\xbf\xbd",  // valid 2-, 3-, 4-byte
        "bad \xff byte",
        "cut \xe2\x80",
        "overlong \xc0\xaf",
        "overlong \xe0\x80\xaf",
        "surrogate \xed\xa0\x80",
        "too high \xf4\x90\x80\x80",
    };
    for (const std::string& value : cases) {
        EXPECT_EQ(escaped(value), library_form(value)) << value;
    }
}

TEST(JsonString, RandomBytesMatchTheLibrary) {
    // Short runs of bytes weighted towards the ones UTF-8 and JSON treat specially.
    std::mt19937 random(20261214);
    const unsigned char pool[] = {'a',  '"',  '\\', 0x00, 0x1f, 0x7f, 0x80, 0xbf, 0xc2, 0xdf,
                                  0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xa0, 0x9f, 0xc0, 0xc1};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof pool - 1);
    std::uniform_int_distribution<int> length(0, 8);
    for (int run = 0; run < 200000; ++run) {
        std::string value;
        for (int i = length(random); i > 0; --i) value += static_cast<char>(pool[pick(random)]);
        ASSERT_EQ(escaped(value), library_form(value)) << testing::PrintToString(value);
    }
}

}  // namespace
}  // namespace qvr
