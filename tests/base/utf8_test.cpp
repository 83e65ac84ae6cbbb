/*
 * Pins down UTF-8 validation, lossy decoding, ASCII prefix length, first and last character
 * lengths and code point appending with tables of byte strings and generated inputs. The table
 * tests loop over rows and put the row's name or code point into SCOPED_TRACE, so a failure tells
 * which row broke. Validation is also compared with the JSON library's reader on generated
 * strings, which catches a rule that the hand-written table and the code both get wrong.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace qvr {
namespace {

using namespace std::string_literals;

// The three bytes of U+FFFD. It is a std::string so that + can join it with literals in the
// expected results.
const std::string kFFFD = "\xEF\xBF\xBD";

struct Utf8Case {
    const char* name;
    // A std::string, as one row holds a NUL: "a\0b"s keeps 3 bytes, where a plain char pointer
    // would end after 1.
    std::string bytes;
    bool valid;
    std::string lossy;  // decode_utf8_lossy's result
};

TEST(Utf8, ValidatesAndReplacesEachMaximalIllFormedSubpartOnce) {
    // The replacement count follows how far a sequence could still have become a character. E2 82
    // at the end is a good beginning, so both bytes give one U+FFFD; in E0 80 AF the 80 can't
    // follow E0, so the three bytes give three. The literal before "end" is split because a hex
    // escape would swallow the 'e' as another digit.
    const std::vector<Utf8Case> cases = {
        {"empty", "", true, ""},
        {"ASCII with NUL", "a\0b"s, true, "a\0b"s},
        {"2 bytes (U+00E9)", "\xC3\xA9", true, "\xC3\xA9"},
        {"3 bytes (U+20AC)", "\xE2\x82\xAC", true, "\xE2\x82\xAC"},
        {"4 bytes (U+1F600)", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {"4 bytes, the last scalar (U+10FFFF)", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, kFFFD + kFFFD + kFFFD + kFFFD},
        {"overlong 2 bytes (C0 AF)", "\xC0\xAF", false, kFFFD + kFFFD},
        {"overlong 2 bytes (C1 BF)", "\xC1\xBF", false, kFFFD + kFFFD},
        {"overlong 3 bytes", "\xE0\x80\xAF", false, kFFFD + kFFFD + kFFFD},
        {"overlong 4 bytes", "\xF0\x80\x80\xAF", false, kFFFD + kFFFD + kFFFD + kFFFD},
        {"surrogate U+D800", "\xED\xA0\x80", false, kFFFD + kFFFD + kFFFD},
        {"last before the surrogates (U+D7FF)", "\xED\x9F\xBF", true, "\xED\x9F\xBF"},
        {"lone continuation byte", "a\x80z", false, "a" + kFFFD + "z"},
        {"byte that never occurs (FF)", "\xFF", false, kFFFD},
        {"3 bytes cut at the end", "a\xE2\x82", false, "a" + kFFFD},
        {"4 bytes cut at the end", "\xF0\x9F\x98", false, kFFFD},
        {"4 bytes cut before ASCII",
         "\xF0\x9F"
         "x",
         false, kFFFD + "x"},
        {"2-byte lead cut at the end", "path\xC3", false, "path" + kFFFD},
        {"lead followed by a lead", "\xE2\xC3\xA9", false, kFFFD + "\xC3\xA9"},
        {"non-ASCII past a 16-byte ASCII run", "0123456789abcdefg\xC3\xA9", true,
         "0123456789abcdefg\xC3\xA9"},
        {"cut sequence past a 16-byte ASCII run", "0123456789abcdefg\xE2\x82", false,
         "0123456789abcdefg" + kFFFD},
        {"mixed",
         "ok\xC3\xA9\xFF"
         "end\xF0\x9F\x98\x80",
         false, "ok\xC3\xA9" + kFFFD + "end\xF0\x9F\x98\x80"},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(decode_utf8_lossy(c.bytes), c.lossy);
        // Whatever went in, the lossy result has to be well-formed itself.
        EXPECT_TRUE(is_valid_utf8(decode_utf8_lossy(c.bytes)));
    }
}

// Every string of up to four bytes drawn from the bytes where the rules change, against the
// JSON library's own reader, which follows the same definition.
TEST(Utf8, AgreesWithTheJsonReaderOnEveryShortSequenceOfEdgeBytes) {
    // The byte after E0, ED, F0 or F4 has a narrower range than 80 to BF, hence 8F, 90, 9F and A0.
    // Keep the quote, the backslash and control characters below 20 out: JSON treats them
    // specially, and the comparison would then fail for reasons other than UTF-8.
    const std::vector<unsigned char> edges = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                              0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED,
                                              0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    // Holds the strings of the previous length; the empty string seeds the first round.
    std::vector<std::string> level = {""};
    std::size_t checked = 0;
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> next;
        for (const std::string& head : level)
            for (const unsigned char b : edges) next.push_back(head + static_cast<char>(b));
        for (const std::string& s : next) {
            const bool reader_accepts = nlohmann::json::accept("\"" + s + "\"");
            // Stops at the first disagreement, which would otherwise repeat in many longer
            // strings.
            ASSERT_EQ(is_valid_utf8(s), reader_accepts) << testing::PrintToString(s);
            ++checked;
        }
        level = std::move(next);
    }
    // 24 edge bytes give 24 + 576 + 13,824 + 331,776 = 346,200 strings, so a shrunken list or loop
    // shows here.
    EXPECT_GT(checked, 300'000u);
}

TEST(Utf8, AsciiPrefixStopsAtTheFirstHighByteWhereverItLies) {
    // Every length and position across the 8- and 16-byte steps of both paths.
    for (std::size_t n = 0; n <= 40; ++n) {
        const std::string ascii(n, 'a');
        EXPECT_EQ(ascii_prefix_length(ascii), n);
        for (std::size_t high = 0; high < n; ++high) {
            std::string s = ascii;
            s[high] = '\x80';
            // Skipped when the high byte is itself the last one, which this would overwrite.
            if (high + 1 < n) s[n - 1] = '\xFF';  // a later high byte changes nothing
            EXPECT_EQ(ascii_prefix_length(s), high) << "length " << n;
        }
    }
}

// A length of 0 means that no well-formed character stands at that end, as in empty text.
struct EndCase {
    const char* name;
    std::string text;
    std::size_t first;
    std::size_t last;
};

TEST(Utf8, FirstAndLastCharacterAreWellFormedOrNone) {
    // The row with one continuation byte too many shows that the two ends are judged apart: the
    // front gives 4, while the surplus 80 at the back belongs to no character and gives 0.
    const std::vector<EndCase> cases = {
        {"empty", "", 0, 0},
        {"ASCII", "ab", 1, 1},
        {"2 bytes at the front", "\xC3\xA9x", 2, 1},
        {"3 bytes at the back", "x\xE2\x82\xAC", 1, 3},
        {"4 bytes alone", "\xF0\x9F\x98\x80", 4, 4},
        {"stray continuation bytes", "\x80z\x80", 0, 0},
        {"cut sequence at the back", "a\xE2\x82", 1, 0},
        {"cut sequence at the front", "\xE2\x82z", 0, 1},
        {"one continuation byte too many", "\xF0\x9F\x98\x80\x80", 4, 0},
        {"surrogate", "\xED\xA0\x80", 0, 0},
        {"no-break space (U+00A0)", "\xC2\xA0", 2, 2},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first_char_length(c.text), c.first);
        EXPECT_EQ(last_char_length(c.text), c.last);
    }
}

// Each length's first and last code point, so a wrong lead byte or shift shows.
TEST(Utf8, AppendsEachCodePointInItsShortestForm) {
    const std::vector<std::pair<char32_t, std::string>> cases = {
        {0x00, "\0"s},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFD, kFFFD},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& [code_point, bytes] : cases) {
        SCOPED_TRACE(static_cast<unsigned>(code_point));
        // Starts non-empty, so that overwriting instead of appending would show.
        std::string out = "a";
        append_utf8(out, code_point);
        EXPECT_EQ(out, "a" + bytes);
    }
}

}  // namespace
}  // namespace qvr
