/*
 * Checks how raw scanner output becomes UTF-8 text when nothing but its bytes tells the encoding.
 * Streams are built in UTF-8 and both UTF-16 byte orders, then fed to a decoder in blocks of
 * several sizes, which must not change the text or the encoding found. The detection step is also
 * tested alone, with heads too short to decide on.
 */
#include "scan/output_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qvr {
namespace {

// Splits each code unit by hand, so the result does not depend on the host's byte order: U+0416
// gives 16 04 when little, 04 16 otherwise. Surrogates are not checked, which lets the cases hold
// broken ones.
std::string utf16(std::u16string_view text, bool little) {
    std::string out;
    for (const char16_t u : text) {
        const char lo = static_cast<char>(u & 0xFF);
        const char hi = static_cast<char>(u >> 8);
        out += little ? lo : hi;
        out += little ? hi : lo;
    }
    return out;
}

// The block must be above zero or the loop never advances; substr shortens the last one. The call
// to finish gives out what the decoder still holds, such as a lone byte whose encoding was
// undecided.
std::string decoded(std::string_view stream, std::size_t block, OutputDecoder& decoder) {
    std::string text;
    for (std::size_t i = 0; i < stream.size(); i += block)
        text += decoder.decode(stream.substr(i, block));
    text += decoder.finish();
    return text;
}

// What a scanner writes, read whole and a byte at a time: its encoding told from its first
// bytes, and the UTF-8 text it makes.
TEST(OutputEncoding, TellsUtf16FromUtf8AndDecodesIt) {
    // Characters of one, two and four UTF-8 bytes; the last is a surrogate pair in UTF-16.
    const std::u16string line = u"Trojan_X C:\\Users\\\u0416\u0443\u043A\\\U0001F600.exe\r\n";
    const std::string line8 =
        "Trojan_X C:\\Users\\\xD0\x96\xD1\x83\xD0\xBA\\\xF0\x9F\x98\x80.exe\r\n";
    struct Case {
        const char* name;
        std::string stream;
        OutputEncoding encoding;
        std::string text;
    };
    // Each broken piece becomes one U+FFFD (EF BF BD): the lone D800 is replaced while the x after
    // it survives, and the odd final byte gets its own. Texts with NULs need an explicit length,
    // or the string would end at the first NUL.
    const Case cases[] = {
        {"UTF-8", line8 + "[*] done\n", OutputEncoding::utf8, line8 + "[*] done\n"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + line8, OutputEncoding::utf8, line8},
        {"UTF-8 holding NULs", std::string("Rule_B /x/b\0c.exe\r\nRule_C /x/\0\0.exe\n", 36),
         OutputEncoding::utf8, std::string("Rule_B /x/b\0c.exe\r\nRule_C /x/\0\0.exe\n", 36)},
        {"UTF-16LE with a byte-order mark", "\xFF\xFE" + utf16(line, true), OutputEncoding::utf16le,
         line8},
        {"UTF-16LE without one", utf16(line, true) + utf16(line, true), OutputEncoding::utf16le,
         line8 + line8},
        {"UTF-16BE with a byte-order mark", "\xFE\xFF" + utf16(line, false),
         OutputEncoding::utf16be, line8},
        {"UTF-16BE without one", utf16(u"error: can't open `x`\n", false), OutputEncoding::utf16be,
         "error: can't open `x`\n"},
        {"UTF-16LE, a lone surrogate and a cut code unit at the end",
         utf16(u"R \xD800x\n", true) + "A", OutputEncoding::utf16le,
         "R \xEF\xBF\xBDx\n\xEF\xBF\xBD"},
        {"UTF-16LE, a high surrogate at the end", utf16(u"R a\xD83D", true),
         OutputEncoding::utf16le, "R a\xEF\xBF\xBD"},
        {"a single byte", "R", OutputEncoding::utf8, "R"},
        {"short UTF-16LE", utf16(u"R a", true), OutputEncoding::utf16le, "R a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Blocks of 1 and 3 bytes cut code units and surrogate pairs in the middle, so the decoder
        // must carry the rest over to the next call.
        for (const std::size_t block : {c.stream.size(), std::size_t{1}, std::size_t{3}}) {
            SCOPED_TRACE(block);
            OutputDecoder decoder;
            EXPECT_EQ(decoded(c.stream, block, decoder), c.text);
            EXPECT_EQ(decoder.encoding(), c.encoding);
        }
    }
}

// The encoding is known as soon as the first bytes allow, so a scanner's first line is not
// held back waiting for more.
TEST(OutputEncoding, DecidesOnTheFirstBytesThatTell) {
    struct Case {
        const char* name;
        std::string head;
        bool at_end;
        std::optional<OutputEncoding> encoding;
    };
    // No value means more bytes are needed; at_end rules that answer out. "R" may be UTF-8 or half
    // a UTF-16LE unit, and one unit with a NUL is still not enough, but a second like it settles
    // the matter.
    const Case cases[] = {
        {"nothing yet", "", false, std::nullopt},
        {"nothing at all", "", true, OutputEncoding::utf8},
        {"one letter", "R", false, std::nullopt},
        {"two letters", "Ru", false, OutputEncoding::utf8},
        {"half a UTF-8 mark", "\xEF\xBB", false, std::nullopt},
        {"a UTF-16LE mark", "\xFF\xFE", false, OutputEncoding::utf16le},
        {"half a UTF-16 mark", "\xFF", false, std::nullopt},
        {"two UTF-16LE letters", std::string("R\0u\0", 4), false, OutputEncoding::utf16le},
        {"one UTF-16LE letter", std::string("R\0", 2), false, std::nullopt},
        {"two UTF-16BE letters", std::string("\0R\0u", 4), false, OutputEncoding::utf16be},
        {"a NUL early in UTF-8, more to come", std::string("R\0 /x", 5), false, std::nullopt},
        {"a NUL early in UTF-8, at the end", std::string("R\0 /x", 5), true, OutputEncoding::utf8},
        {"a NUL in 16 bytes of UTF-8", std::string("Rule /x/b\0c.exe\n", 16), false,
         OutputEncoding::utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detect_output_encoding(c.head, c.at_end), c.encoding);
    }
}

}  // namespace
}  // namespace qvr
