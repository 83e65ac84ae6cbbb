#include "scan/visible_text.h"

#include <gtest/gtest.h>

#include <string>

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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visible_text(c.file), c.shown);
        EXPECT_EQ(from_visible_text(c.shown), c.file);
        MatchList threats;
        threats.push_back("R", c.file);
        const std::string report = compose_report(1, FilesScanned(1), threats, "0:00:01");
        EXPECT_TRUE(report.ends_with("[1] Rule: R | File: " + c.shown)) << report;
    }
    // Text that only looks like an escape stays as it is.
    EXPECT_EQ(from_visible_text("/d/<U+0041> <U+202E"), "/d/<U+0041> <U+202E");
}

}  // namespace
}  // namespace qvr
