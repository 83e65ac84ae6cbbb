#include "scan/visible_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#ifdef QVR_TEST_WITH_ICU
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#endif

#include "platform/text_sink.h"
#include "scan/match_list.h"
#include "scan/report.h"

namespace qvr {
namespace {

// Names that deceive the eye: each shows its tricky characters written out in the text
// report (and, by the same function, in the console), and comes back whole from that form.
TEST(VisibleText, DeceptiveNamesAreWrittenOut) {
    struct Case {
        const char* name;
        std::string file;
        std::string shown;
    };
    const Case cases[] = {
        {"plain, and non-Latin letters", "/d/r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5.pdf",
         "/d/r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5.pdf"},
        {"right-to-left override",
         "/d/invoice_\xE2\x80\xAE"
         "fdp.exe",
         "/d/invoice_<U+202E>fdp.exe"},
        {"marks and isolates",
         "/d/a\xE2\x80\x8E"
         "b\xE2\x81\xA6"
         "c",
         "/d/a<U+200E>b<U+2066>c"},
        {"line separator",
         "/d/a\xE2\x80\xA8"
         "Evil /etc/x",
         "/d/a<U+2028>Evil /etc/x"},
        {"zero width", "/d/pay\xE2\x80\x8Bpal\xEF\xBB\xBF.exe", "/d/pay<U+200B>pal<U+FEFF>.exe"},
        {"ANSI escape", "/d/\x1B[2J\x1B[HTotal Threats : 0",
         "/d/<U+001B>[2J<U+001B>[HTotal Threats : 0"},
        {"CR, DEL and a C1 control",
         "/d/a\rb\x7F"
         "c\xC2\x85",
         "/d/a<U+000D>b<U+007F>c<U+0085>"},
        // Characters that show as nothing, by Unicode's property rather than a short list.
        {"tag characters spelling \".exe\"",
         "/t/invoice.pdf\xF3\xA0\x80\xAE\xF3\xA0\x81\xA5\xF3\xA0\x81\xB8\xF3\xA0\x81\xA5",
         "/t/invoice.pdf<U+E002E><U+E0065><U+E0078><U+E0065>"},
        {"Arabic letter mark, a bidi control", "/t/ALM_2024\xD8\x9C-01-15.exe",
         "/t/ALM_2024<U+061C>-01-15.exe"},
        {"soft hyphen, grapheme joiner, variation selector",
         "/t/soft\xC2\xAD"
         "cgj\xCD\x8F"
         "vs\xEF\xB8\x8F.exe",
         "/t/soft<U+00AD>cgj<U+034F>vs<U+FE0F>.exe"},
        {"Mongolian vowel separator, Khmer vowel, invisible times, deprecated format",
         "/t/a\xE1\xA0\x8E"
         "b\xE1\x9E\xB4"
         "c\xE2\x81\xA2"
         "d\xE2\x81\xAA.exe",
         "/t/a<U+180E>b<U+17B4>c<U+2062>d<U+206A>.exe"},
        // White space at the end can't be seen; inside a name it can.
        {"a trailing space", "/t/dropper.exe ", "/t/dropper.exe<U+0020>"},
        {"a trailing no-break space and tab", "/t/evil.log\xC2\xA0\t",
         "/t/evil.log<U+00A0><U+0009>"},
        {"spaces inside stay", "/t/deploy notes.md", "/t/deploy notes.md"},
        // A name that holds an escape's text itself reads back as that name.
        {"a name that looks written out", "/t/a<U+202E>b", "/t/a<U+003C>U+202E>b"},
        // Where the scanner printed bytes that are no text: not a character of the name.
        {"replacement character", "/t/a\xEF\xBF\xBD.exe", "/t/a<U+FFFD>.exe"},
        // The report line's own separator inside a name would show a second file.
        {"the report's separator", "/t/x | File: /t/other.exe", "/t/x <U+007C> File: /t/other.exe"},
        {"a bar elsewhere stays", "/t/a | b|File: c.exe", "/t/a | b|File: c.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visible_text(c.file), c.shown);
        EXPECT_EQ(from_visible_text(c.shown), c.file);
        MatchList threats;
        threats.push_back("R", c.file);
        const std::string report = compose_report(1, FilesScanned(1), threats, "0:00:01");
        const std::size_t line = report.find("\n[1] Rule: ");
        ASSERT_NE(line, std::string::npos) << report;
        EXPECT_EQ(report.substr(line + 1, report.find('\n', line + 1) - line - 1),
                  "[1] Rule: R | File: " + c.shown);
    }
    // Text that only looks like an escape stays as it is.
    EXPECT_EQ(from_visible_text("/d/<U+0041> <U+202E"), "/d/<U+0041> <U+202E");
}

#ifdef QVR_TEST_WITH_ICU
// Every code point that shows as nothing, reorders text or is a control is written out, and
// the replacement character: the table is Unicode's own property, as ICU knows it, and
// nothing more.
TEST(VisibleText, WritesOutExactlyTheInvisibleAndBidiControlCharacters) {
    std::size_t differ = 0;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        std::string text = "a";
        char buf[4];
        std::int32_t n = 0;
        UBool error = false;
        U8_APPEND(buf, n, 4, c, error);
        if (error) continue;  // only surrogates, passed over above
        text.append(buf, std::size_t(n)).append("b");
        const bool expected = u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
                              u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL) ||
                              u_charType(c) == U_CONTROL_CHAR || c == 0x2028 || c == 0x2029 ||
                              c == 0xFFFD;
        if (has_deceptive_characters(text) != expected && differ++ < 10)
            ADD_FAILURE() << std::hex << "U+" << c << " expected " << expected;
    }
    EXPECT_EQ(differ, 0u);
}
#endif

}  // namespace
}  // namespace qvr
