#include "scan/line_classifier.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace qvr {

// Found by argument-dependent lookup, so failures name the kind.
void PrintTo(LineKind kind, std::ostream* os) {
    constexpr const char* names[] = {"Blank", "Error", "Other", "Excluded", "Match"};
    *os << names[static_cast<int>(kind)];
}

namespace {

// UTF-8 spellings of the characters the cases need.
#define NBSP "\xC2\xA0"             // U+00A0
#define IDEO_SPACE "\xE3\x80\x80"   // U+3000
#define UNIT_SEP "\x1F"             // U+001F
#define NEL "\xC2\x85"              // U+0085
#define OGHAM_SPACE "\xE1\x9A\x80"  // U+1680
#define HAIR_SPACE "\xE2\x80\x8A"   // U+200A
#define PARA_SEP "\xE2\x80\xA9"     // U+2029
#define NARROW_NBSP "\xE2\x80\xAF"  // U+202F
#define MATH_SPACE "\xE2\x81\x9F"   // U+205F
#define ZWSP "\xE2\x80\x8B"         // U+200B, not white space
#define BOM "\xEF\xBB\xBF"          // U+FEFF, not white space
#define SPARKLES "\xE2\x9C\xA8"     // U+2728
#define CHECK "\xE2\x9C\x94"        // U+2714

struct ClassifyCase {
    const char* name;
    std::string line;
    LineKind kind;
    std::string rule = {};
    std::string file = {};
};

// Only the name: test discovery puts this text into the test's name, where the raw line's
// brackets and semicolons would break the test's labels.
void PrintTo(const ClassifyCase& c, std::ostream* os) {
    *os << c.name;
}

class ClassifyLine : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyLine, Table) {
    const ClassifyCase& c = GetParam();
    SCOPED_TRACE(c.line);
    const LineClass got = classify_line(c.line);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.threat, (threat_info{c.rule, c.file}));
}

using K = LineKind;

INSTANTIATE_TEST_SUITE_P(
    Rules, ClassifyLine,
    ::testing::Values(
        // Blank: white space only, from the whole set.
        ClassifyCase{"Empty", "", K::Blank}, ClassifyCase{"SpacesAndTabs", "  \t \t ", K::Blank},
        ClassifyCase{"Terminators", "\r\n", K::Blank},
        ClassifyCase{
            "UnicodeSpaces",
            NBSP IDEO_SPACE UNIT_SEP NEL OGHAM_SPACE HAIR_SPACE PARA_SEP NARROW_NBSP MATH_SPACE
            "\x1C\v\f",
            K::Blank},
        ClassifyCase{"ZeroWidthIsText", ZWSP, K::Other},
        ClassifyCase{"ByteOrderMarkIsText", BOM, K::Other},

        // Match: split at the first space; the file is taken whole, white space and all, and
        // only the line ending (LF or CR LF) is removed.
        ClassifyCase{"Match", "MyRule C:\\data\\dropper.exe", K::Match, "MyRule",
                     "C:\\data\\dropper.exe"},
        ClassifyCase{"FileKeepsInnerSpaces", "MyRule C:\\My Files\\a b.exe", K::Match, "MyRule",
                     "C:\\My Files\\a b.exe"},
        ClassifyCase{"FileKeepsItsEdges", "MyRule   /x/ dropper.exe ", K::Match, "MyRule",
                     "  /x/ dropper.exe "},
        ClassifyCase{"TrailingSpaceIsAnotherFile", "Evil /d/dropper.exe ", K::Match, "Evil",
                     "/d/dropper.exe "},
        ClassifyCase{"TrailingTabAndNbsp", "Evil /d/tab.md\t" NBSP, K::Match, "Evil",
                     "/d/tab.md\t" NBSP},
        ClassifyCase{"WithTerminator", "MyRule /srv/x.bin\r\n", K::Match, "MyRule", "/srv/x.bin"},
        ClassifyCase{"LoneCrIsPartOfTheName", "MyRule /srv/x.bin\r", K::Match, "MyRule",
                     "/srv/x.bin\r"},
        ClassifyCase{"LeadingSpacesTrimmed", NBSP "  MyRule /x.exe", K::Match, "MyRule", "/x.exe"},
        ClassifyCase{"SpaceInRuleIsNoRule", "MyRule" IDEO_SPACE " " NBSP "C:\\x.exe", K::Other},
        ClassifyCase{"ZeroWidthNotTrimmed", "MyRule C:\\x.exe" ZWSP " " BOM, K::Match, "MyRule",
                     "C:\\x.exe" ZWSP " " BOM},
        ClassifyCase{"NonAsciiPath", "Rule_2 C:\\Users\\Jos\xC3\xA9\\\xE3\x83\x95.exe", K::Match,
                     "Rule_2", "C:\\Users\\Jos\xC3\xA9\\\xE3\x83\x95.exe"},
        ClassifyCase{"LowerCaseScanIsNoPrefix", "scanner_rule C:\\x.exe", K::Match, "scanner_rule",
                     "C:\\x.exe"},
        ClassifyCase{"UnderscoreRule", "_private C:\\x.exe", K::Match, "_private", "C:\\x.exe"},
        ClassifyCase{"CannotOpenAsOneWord", "MyRule C:\\cannot open.exe", K::Match, "MyRule",
                     "C:\\cannot open.exe"},
        ClassifyCase{"ErrorWithoutColon", "MyRule C:\\error.exe", K::Match, "MyRule",
                     "C:\\error.exe"},
        ClassifyCase{"ExcludedExtensionNotLast", "MyRule C:\\x\\report.txt.exe", K::Match, "MyRule",
                     "C:\\x\\report.txt.exe"},

        // Every extension is a match: a ransom note is a .txt (which files are no threats,
        // the rule files and our own reports, is the job's to tell).
        ClassifyCase{"RansomNoteTxt", "Ransom_Note /d/HOW_TO_DECRYPT.txt", K::Match, "Ransom_Note",
                     "/d/HOW_TO_DECRYPT.txt"},
        ClassifyCase{"MinerJson", "Miner_Config C:\\x\\config.json", K::Match, "Miner_Config",
                     "C:\\x\\config.json"},
        ClassifyCase{"SessionLog", "Attacker_Log /h/session 2024-05-02.log", K::Match,
                     "Attacker_Log", "/h/session 2024-05-02.log"},
        ClassifyCase{"KeysInMd", "Aws_Keys /d/deploy notes.md", K::Match, "Aws_Keys",
                     "/d/deploy notes.md"},
        ClassifyCase{"RuleFileUpper", "MyRule C:\\rules\\test.YAR", K::Match, "MyRule",
                     "C:\\rules\\test.YAR"},

        // Error markers anywhere, ASCII case folded; checked before the space test.
        ClassifyCase{"ErrorAloneNoSpace", "ERROR:", K::Error},
        ClassifyCase{"AccessIsDenied", "Access Is Denied", K::Error},
        ClassifyCase{"AccessIsDeniedSentence", "Access is denied.", K::Error},
        ClassifyCase{"AccessIsDeniedAmidWords", "x ACCESS IS DENIED y", K::Error},
        ClassifyCase{"CanNotOpenAtEnd", "MyRule x.exe: CAN NOT OPEN", K::Error},
        ClassifyCase{"ErrorFromScanner", "error: can not read C:\\rules\\web.yar", K::Error},
        ClassifyCase{"ErrorMarkerRuleNoIdentifier", "My-Rule C:\\logs\\error: x.bin", K::Error},
        ClassifyCase{"ErrorMarkerTabNoSpace", "MyRule\tC:\\access is denied", K::Error},

        // A line shaped like a match (identifier, space, a path with a separator) skips the
        // marker test: a file name may hold a marker.
        ClassifyCase{"ErrorInPathIsAMatch", "MyRule C:\\logs\\Error: x.bin", K::Match, "MyRule",
                     "C:\\logs\\Error: x.bin"},
        ClassifyCase{"AccessIsDeniedFileName", "Trojan_X C:\\Users\\x\\Access Is Denied.exe",
                     K::Match, "Trojan_X", "C:\\Users\\x\\Access Is Denied.exe"},
        ClassifyCase{"CanNotOpenPosixFolder", "R1 /srv/can not open/a.bin", K::Match, "R1",
                     "/srv/can not open/a.bin"},
        ClassifyCase{"MarkerShapedText", "MyRule C:\\error: notes.TXT", K::Match, "MyRule",
                     "C:\\error: notes.TXT"},
        ClassifyCase{"MarkerShapedScanRule", "Scanner C:\\access is denied.exe", K::Match,
                     "Scanner", "C:\\access is denied.exe"},

        // Other: no space, status prefixes (case-sensitive), tab is no separator.
        ClassifyCase{"OneWord", "done", K::Other},
        ClassifyCase{"TabOnly", "MyRule\tC:\\data\\a.exe", K::Other},
        ClassifyCase{"TabThenSpaceInPath", "MyRule\tC:\\My Files\\a.exe", K::Other},
        ClassifyCase{"PrefixStar", "[*] Scanning C:\\x", K::Other},
        ClassifyCase{"PrefixPlus", "[+] Loaded rules", K::Other},
        ClassifyCase{"PrefixEquals", "=== Target C:\\x", K::Other},
        ClassifyCase{"PrefixSparkles", SPARKLES " Done in 3s", K::Other},
        ClassifyCase{"PrefixCheck", "[" CHECK "] Finished C:\\x", K::Other},
        // "Scan" and "Warning" begin status text, and rule names too: a rule and a path is a
        // match, status text (no path after the first word) is not.
        ClassifyCase{"ScanRuleWithPath", "ScanBox_Malware_Generic /srv/x.exe", K::Match,
                     "ScanBox_Malware_Generic", "/srv/x.exe"},
        ClassifyCase{"WarningRuleWithPath", "Warning_Banner C:\\x.exe", K::Match, "Warning_Banner",
                     "C:\\x.exe"},
        ClassifyCase{"ScanStatus", "Scanning 5 files", K::Other},
        ClassifyCase{"ScanStatusWithDot", "Scan complete.", K::Other},
        ClassifyCase{"WarningStatus", "Warning rules may be slow", K::Other},

        // Rule names that are no identifier: the scanner's diagnostics, not matches.
        ClassifyCase{"DigitFirst", "2Rule C:\\x.exe", K::Other},
        ClassifyCase{"Hyphen", "My-Rule C:\\x.exe", K::Other},
        ClassifyCase{"ByteOrderMarkBeforeRule", BOM "MyRule C:\\x.exe", K::Other},
        ClassifyCase{"CompileErrorHeader", "error[E009]: unknown identifier `foo`", K::Other},
        ClassifyCase{"WarnHeader", "warning[slow_pattern]: slow pattern", K::Other},
        ClassifyCase{"WarnArrow", " --> C:/rules/web.yar:5:5", K::Other},
        ClassifyCase{"WarnGutter", "  |", K::Other},
        ClassifyCase{"WarnSource", "5 |     $a = /.*/", K::Other},
        ClassifyCase{"WarnUnderline", "  |     --------- this pattern may slow down the scan",
                     K::Other},
        ClassifyCase{"WarnNote", "  = note: the whole rule `test` will be ignored", K::Other},

        // Over-long lines (the splitter cuts them to one byte past the cap): never recorded.
        ClassifyCase{"LongestMatch", "R /" + std::string(MAX_LINE_BYTES - 7, 'a') + ".exe",
                     K::Match, "R", "/" + std::string(MAX_LINE_BYTES - 7, 'a') + ".exe"},
        ClassifyCase{"OverLongMatchShape", "R /" + std::string(MAX_LINE_BYTES - 6, 'a') + ".exe",
                     K::Other},
        ClassifyCase{"OverLongBlank", std::string(MAX_LINE_BYTES + 1, ' '), K::Other}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The search works on 16-byte chunks: every marker and every rule-name length must be found
// wherever it falls relative to a chunk edge.
TEST(ClassifyLineChunkEdges, MarkersAndRuleNamesAtEveryOffset) {
    const char* const markers[] = {"Error:", "ACCESS IS DENIED", "can Not open"};
    for (const char* marker : markers) {
        for (std::size_t pad = 0; pad <= 40; ++pad) {
            // Without a path separator the marker decides; with one the line is a match.
            const std::string line = "Rule C:" + std::string(pad, 'x') + marker + "y.exe";
            EXPECT_EQ(classify_line(line).kind, LineKind::Error) << line;
            const std::string path = "Rule C:\\" + std::string(pad, 'x') + marker + "y.exe";
            EXPECT_EQ(classify_line(path).kind, LineKind::Match) << path;
        }
    }
    for (std::size_t len = 1; len <= 40; ++len) {
        const std::string rule(len, 'R');
        const LineClass ok = classify_line(rule + " C:\\a.exe");
        EXPECT_EQ(ok.kind, LineKind::Match) << len;
        EXPECT_EQ(ok.threat.rule, rule);
        for (std::size_t bad = 0; bad < len; ++bad) {
            std::string broken = rule;
            broken[bad] = '-';
            EXPECT_EQ(classify_line(broken + " C:\\a.exe").kind, LineKind::Other)
                << len << " at " << bad;
        }
    }
}

}  // namespace
}  // namespace qvr

namespace qvr {
namespace {

// A rule named like status text is a match when it names the target it came from, however
// that target was given: a bare file name holds no separator to tell it by.
TEST(ClassifyLineForTarget, RulesNamedLikeStatusTextOnTheTargetItself) {
    struct Case {
        const char* name;
        const char* line;
        const char* target;
        LineKind kind;
    };
    const Case cases[] = {
        {"Scan rule on a bare file target", "ScanBox_Keylogger svchost.exe", "svchost.exe",
         LineKind::Match},
        {"Warning rule on a bare file target", "Warning_Ransom_Note README_DECRYPT.html",
         "README_DECRYPT.html", LineKind::Match},
        {"a rule named Scan", "Scan evil.txt ", "evil.txt ", LineKind::Match},
        {"a target given with ./", "Warning x.exe", "./x.exe", LineKind::Match},
        {"status text naming another file", "Scanning svchost.exe", "other.exe", LineKind::Other},
        {"status text on a bare target", "Warning rules may be slow", "x.exe", LineKind::Other},
        {"a plain rule stays a match", "Trojan_Plain svchost.exe", "svchost.exe", LineKind::Match},
        {"an error stays an error", "error: can't open `x.exe`", "x.exe", LineKind::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LineClass got = classify_line(c.line, c.target);
        EXPECT_EQ(got.kind, c.kind);
        if (c.kind == LineKind::Match) {
            const std::string_view line = c.line;
            EXPECT_EQ(got.threat.rule, line.substr(0, line.find(' ')));
            EXPECT_EQ(got.threat.file, line.substr(line.find(' ') + 1));
        }
    }
}

}  // namespace
}  // namespace qvr
