#include "scan/evidence_report.h"

#include <gtest/gtest.h>

#include <string>

#include "scan/report.h"

namespace qvr {
namespace {

std::string section(const MatchList& threats, const MatchedFiles& files,
                    bool strings_shown = true) {
    return compose_to_string(
        [&](TextSink& out) { compose_evidence_section(out, threats, files, strings_shown); });
}

FileEvidence read_facts() {
    return {FileFacts{1'234'567, "2026-12-15T05:13:58Z", std::string(32, 'a'), std::string(40, 'b'),
                      std::string(64, 'c')},
            {}};
}

// A small run: a file with two threats (one with description, tags and more strings than
// shown), a file that could not be read, a text channel's threat with nothing but its rule,
// and the first file again after another.
struct SmallRun {
    MatchList threats;
    MatchedFiles files;
    SmallRun() {
        RuleHit shell;
        shell.rule = "Php_Web_Shell";
        shell.tags = {"webshell", "php"};
        shell.meta = {{"score", std::int64_t{95}}, {"description", "PHP eval of a request"}};
        shell.strings = {{"$eval", 146, "eval($_POST[", std::nullopt, std::nullopt},
                         {"$b64", 300, "base64_decode", std::nullopt, std::nullopt},
                         {"$x", 512, "\\x00\\x10", 0x20, "  "},
                         {"$c", 700, "c", std::nullopt, std::nullopt}};
        shell.strings_not_shown = 2;
        RuleHit bare;
        bare.rule = "Any_Php";
        threats.push_back("/www/up.php", shell);
        threats.push_back("/www/up.php", bare);
        threats.push_back("Ransom_Note", "/home/README.txt");
        threats.push_back("/www/up.php", bare);
        files.add("/www/up.php", read_facts());
        files.add("/home/README.txt", FileEvidence{std::nullopt, "no such file"});
    }
};

TEST(EvidenceSection, FilesThenTheirThreatsByNumber) {
    const SmallRun run;
    EXPECT_EQ(section(run.threats, run.files),
              "\n\nEvidence:"
              "\nFile: /www/up.php"
              "\n    SHA-256  : " +
                  std::string(64, 'c') +
                  "\n    Size     : 1,234,567 bytes"
                  "\n    Modified : 2026-12-15T05:13:58Z"
                  "\n  [1] Rule: Php_Web_Shell"
                  "\n      Description : PHP eval of a request"
                  "\n      Tags        : webshell, php"
                  "\n      String      : $eval at 146: eval($_POST["
                  "\n      String      : $b64 at 300: base64_decode"
                  "\n      String      : $x at 512: \\x00\\x10 (xor key 32)"
                  "\n      ... 3 more matched strings"
                  "\n  [2] Rule: Any_Php"
                  "\nFile: /home/README.txt"
                  "\n    Not read : no such file"
                  "\n  [3] Rule: Ransom_Note"
                  "\nFile: /www/up.php"
                  "\n    SHA-256  : " +
                  std::string(64, 'c') +
                  "\n    Size     : 1,234,567 bytes"
                  "\n    Modified : 2026-12-15T05:13:58Z"
                  "\n  [4] Rule: Any_Php");
    // Without strings: the same lines but theirs.
    const std::string bare = section(run.threats, run.files, false);
    EXPECT_EQ(bare.find("String"), std::string::npos);
    EXPECT_EQ(bare.find("more matched"), std::string::npos);
    EXPECT_NE(bare.find("Tags        : webshell, php\n  [2] Rule: Any_Php"), std::string::npos);
    EXPECT_EQ(section(MatchList(), run.files), "");
}

// The rule author's text can't forge a line or hide what it is: line breaks, terminal escapes
// and bidirectional controls are written out, in every field shown.
TEST(EvidenceSection, HostileMetadataCannotForgeLines) {
    RuleHit hit;
    hit.rule = "R";
    hit.tags = {"t\n[9] Rule: Fake"};
    hit.meta = {{"description", std::int64_t{1}},  // no text: not shown
                {"description", "ok\r\n[9] Rule: Fake | File: /x\x1B[2J\xE2\x80\xAE"}};
    hit.strings = {{"$a\n", 1, "d\n", std::nullopt, std::nullopt}};
    MatchList threats;
    threats.push_back("/f\n[8] Rule: Fake", hit);
    MatchedFiles files;
    files.add("/f\n[8] Rule: Fake", FileEvidence{std::nullopt, "stopped"});
    const std::string text = section(threats, files);
    EXPECT_EQ(text,
              "\n\nEvidence:"
              "\nFile: /f<U+000A>[8] Rule: Fake"
              "\n    Not read : stopped"
              "\n  [1] Rule: R"
              "\n      Description : ok<U+000D><U+000A>[9] Rule: Fake <U+007C> File: "
              "/x<U+001B>[2J<U+202E>"
              "\n      Tags        : t<U+000A>[9] Rule: Fake"
              "\n      String      : $a<U+000A> at 1: d<U+000A>");
}

// Past the files kept, threats are in the threat list only, and the section says how many.
TEST(EvidenceSection, SaysWhenFilesWerePastTheLimit) {
    MatchList threats;
    MatchedFiles files(1);
    for (const char* path : {"/a", "/b", "/c", "/a"}) {
        threats.push_back("R", path);
        files.add(path, FileEvidence{std::nullopt, "no such file"});
    }
    EXPECT_EQ(section(threats, files),
              "\n\nEvidence:"
              "\nFile: /a"
              "\n    Not read : no such file"
              "\n  [1] Rule: R"
              "\nFile: /a"
              "\n    Not read : no such file"
              "\n  [4] Rule: R"
              "\n\nEvidence is given for the first 1 matched files; 2 more are in the threat "
              "list only.");
    // The same after more threats in files only counted.
    for (const char* path : {"/d", "/b", "/d"}) {
        threats.push_back("R", path);
        files.add(path);
    }
    EXPECT_EQ(section(threats, files),
              "\n\nEvidence:"
              "\nFile: /a"
              "\n    Not read : no such file"
              "\n  [1] Rule: R"
              "\nFile: /a"
              "\n    Not read : no such file"
              "\n  [4] Rule: R"
              "\n\nEvidence is given for the first 1 matched files; 3 more are in the threat "
              "list only.");
}

}  // namespace
}  // namespace qvr
