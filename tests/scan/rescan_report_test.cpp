// The files of a run's hits, read back from its JSON report, which is taken as untrusted.

#include "scan/rescan_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace qvr {
namespace {

// Hits 1 and 3 name the same file, so it is listed once, at its first place. The cases with a
// problem must also give an empty list.
TEST(RescanReport, EachHitFileOnceInTheOrderOfTheHits) {
    struct Case {
        const char* name;
        std::string json;
        std::vector<std::string> files;
        const char* problem;  // a part of it; empty when read
    };
    // The "file" inside "targets" is a decoy, as is the "file" pair in the first hit's "meta":
    // only a match's own key counts. The outer object is left open for each case to close.
    const std::string frame =
        R"({"product": "QVR v2", "targets": [{"path": "/t", "file": "no"}], )";
    // Two inputs nest 10,000 arrays. The bare one is refused for its top level, the one in an
    // object for its depth; both must come back as a problem, not exhaust the stack.
    const Case cases[] = {
        {"two hits in one file, one in another",
         frame + R"("matches": [{"number": 1, "rule": "A", "file": "/t/a b.exe", "target": "/t",
            "meta": [["file", "x"]], "strings": [{"identifier": "$a"}]},
            {"number": 2, "rule": "B", "file": "/t/c\n.dll"},
            {"number": 3, "rule": "C", "file": "/t/a b.exe"}]})",
         {"/t/a b.exe", "/t/c\n.dll"},
         ""},
        {"no hits", frame + R"("matches": []})", {}, ""},
        {"not a report", R"({"a": 1})", {}, "no \"matches\""},
        {"a top level of another kind", R"([{"file": "/x"}])", {}, "top level is no object"},
        {"a match without its file",
         frame + R"("matches": [{"rule": "A"}]})",
         {},
         "a match has no file given as text"},
        {"a file that is no text",
         frame + R"("matches": [{"file": 7}]})",
         {},
         "a match has no file given as text"},
        {"a match that is no object", frame + R"("matches": ["/x"]})", {}, "no object"},
        {"a NUL in a name", frame + R"("matches": [{"file": "/x\u0000y"}]})", {}, "holds a NUL"},
        {"invalid UTF-8", frame + "\"matches\": [{\"file\": \"/x\xFF\"}]}", {}, "not valid JSON"},
        {"cut short", frame + R"("matches": [{"file": "/x")", {}, "not valid JSON"},
        {"nested deep", std::string(10000, '[') + std::string(10000, ']'), {}, "top level"},
        {"nested deep in an object",
         R"({"a": )" + std::string(10000, '[') + std::string(10000, ']') + "}",
         {},
         "nested deeper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const RescanFiles got = hit_files_of_report(test::write_file(dir, "r.json", c.json));
        EXPECT_EQ(got.files, c.files);
        // Compared exactly, because a search for an empty text succeeds in any text and would pass
        // whatever the problem was.
        if (*c.problem == '\0') {
            EXPECT_EQ(got.problem, "");
        } else {
            EXPECT_NE(got.problem.find(c.problem), std::string::npos) << got.problem;
        }
    }
}

TEST(RescanReport, OnlyARegularFileUnderTheCapIsRead) {
    test::TempDir dir;
    const std::string json = R"({"matches": [{"file": "/a"}]})";
    const std::string file = test::write_file(dir, "r.json", json);
    EXPECT_EQ(hit_files_of_report(file).files, std::vector<std::string>{"/a"});
    // A cap one byte below the file's size must refuse the same file that was read just above.
    EXPECT_NE(hit_files_of_report(file, json.size() - 1).problem, "");
    // A folder and a missing file are told through the problem text, not by an exception.
    EXPECT_NE(hit_files_of_report(dir.str()).problem, "");
    EXPECT_NE(hit_files_of_report(dir.file("none.json")).problem, "");
}

}  // namespace
}  // namespace qvr
