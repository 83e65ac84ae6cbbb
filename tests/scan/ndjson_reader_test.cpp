/*
 * Feeds scripted scanner output to ChannelReader and compares the calls it makes on ChannelEvents
 * with the ones expected. Input goes in either whole through read or in small blocks through
 * read_in_steps, and both return a Recorder that has turned each callback into a line of text
 * while keeping the full RuleHit of every reported rule. Order and outcome are checked on the log,
 * typed values and size limits on the stored hits. The events come out while a line is still being
 * parsed, so a line that fails late has already reported its file and perhaps some rules.
 */
#include "scan/ndjson_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qvr {
namespace {

// Everything the reader reported, in order.
struct Recorder : ChannelEvents {
    std::vector<std::string>
        log;  // "file <path>", "rule <id>", "end", "bad <why> <head>", "text <line>"
    // The path is copied in beside each hit because on_rule is handed the hit alone.
    std::vector<std::pair<std::string, RuleHit>> rules;  // with the file they belong to
    // Path from the latest on_file. It is not cleared at the end of a file, so a hit reported
    // outside a file would be stored under the previous path.
    std::string file;

    void on_file(std::string_view path) override {
        file = std::string(path);
        log.push_back("file " + file);
    }
    void on_rule(RuleHit&& hit) override {
        // The name must be logged before the hit is moved into the list on the next line.
        log.push_back("rule " + hit.rule);
        rules.emplace_back(file, std::move(hit));
    }
    void on_file_end() override { log.push_back("end"); }
    void on_bad_record(BadRecord why, std::string_view head) override {
        // Indexed by the numeric value of BadRecord, so the order here has to follow the
        // enumerators; a new reason needs a name in the same place.
        static const char* const kNames[] = {"not_json", "not_utf8", "not_record", "too_long"};
        // Heads are cut to 60 bytes to keep the log readable. The longest head in the table below,
        // the record cut by a crash, has 53 bytes and so is compared whole.
        log.push_back(std::string("bad ") + kNames[static_cast<int>(why)] + " " +
                      std::string(head.substr(0, 60)));
    }
    void on_text_line(std::string_view line) override {
        log.push_back("text " + std::string(line));
    }
};

Recorder read(std::string_view bytes) {
    Recorder recorder;
    ChannelReader::read_all(bytes, recorder);
    return recorder;
}

// The same bytes handed over `step` bytes at a time.
Recorder read_in_steps(std::string_view bytes, std::size_t step) {
    // The source callback holds its position in `at` by reference, so it must stay alive until run
    // returns. With 10 bytes and a step of 7 it gives 7, then 3, then 0, and 0 tells the reader
    // that the input is over.
    Recorder recorder;
    std::size_t at = 0;
    ChannelReader reader([&](char* buffer, std::size_t size) {
        // The smallest of the three limits: the reader's buffer is not overrun, no block is longer
        // than the step, and nothing past the end of the input is copied.
        const std::size_t n = std::min({size, step, bytes.size() - at});
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return n;
    });
    reader.run(recorder);
    return recorder;
}

using Log = std::vector<std::string>;

TEST(ChannelReader, LinesOfEveryKindInOrder) {
    struct Case {
        const char* name;
        std::string input;
        Log expected;
    };
    // A failed record keeps what it reported before the fault, but "bad" then stands in the place
    // of "end". The row with trailing bytes shows that "end" waits for the rest of the line: the
    // object is complete there, yet only "file" precedes the failure. In the expected texts each
    // invalid byte has become U+FFFD, the bytes EF BF BD.
    const std::vector<Case> cases = {
        {"clean file", "{\"path\":\"/t/a.txt\",\"rules\":[]}\n", {"file /t/a.txt", "end"}},
        {"two rules",
         "{\"path\":\"/t/b\",\"rules\":[{\"identifier\":\"r1\"},{\"identifier\":\"r2\"}]}\n",
         {"file /t/b", "rule r1", "rule r2", "end"}},
        {"text between records",
         "error: scanning \"/t/x\": can not open\n{\"path\":\"/t/c\",\"rules\":[]}\r\n\nwarning: "
         "w\n",
         {"text error: scanning \"/t/x\": can not open", "file /t/c", "end", "text ",
          "text warning: w"}},
        {"text line without an end", "error: cut", {"text error: cut"}},
        {"unknown keys skipped",
         "{\"count\":3,\"path\":\"/t/d\",\"extra\":{\"a\":[1,{\"b\":null}]},\"rules\":[{\"x\":[{}],"
         "\"identifier\":\"r\",\"is_private\":false}]}\n",
         {"file /t/d", "rule r", "end"}},
        {"record cut by a crash, rule kept",
         "{\"path\":\"/t/e\",\"rules\":[{\"identifier\":\"r1\"},{\"identif",
         {"file /t/e", "rule r1",
          "bad not_json {\"path\":\"/t/e\",\"rules\":[{\"identifier\":\"r1\"},{\"identif"}},
        {"text in the place of JSON",
         "{not json at all}\n{\"path\":\"/t/f\",\"rules\":[]}\n",
         {"bad not_json {not json at all}", "file /t/f", "end"}},
        {"trailing bytes after the object",
         "{\"path\":\"/t/g\",\"rules\":[]} x\n",
         {"file /t/g", "bad not_json {\"path\":\"/t/g\",\"rules\":[]} x"}},
        {"rules before the path",
         "{\"rules\":[{\"identifier\":\"r\"}],\"path\":\"/t/h\"}\n",
         {"bad not_record {\"rules\":[{\"identifier\":\"r\"}],\"path\":\"/t/h\"}"}},
        {"path of the wrong type",
         "{\"path\":7,\"rules\":[]}\n",
         {"bad not_record {\"path\":7,\"rules\":[]}"}},
        {"no path at all", "{\"rules\":[]}\n", {"bad not_record {\"rules\":[]}"}},
        {"rule without identifier",
         "{\"path\":\"/t/i\",\"rules\":[{\"namespace\":\"n\"}]}\n",
         {"file /t/i", "bad not_record {\"path\":\"/t/i\",\"rules\":[{\"namespace\":\"n\"}]}"}},
        {"rules not a list",
         "{\"path\":\"/t/j\",\"rules\":{}}\n",
         {"file /t/j", "bad not_record {\"path\":\"/t/j\",\"rules\":{}}"}},
        {"name with NUL",
         "{\"path\":\"/t/k\\u0000x\",\"rules\":[]}\n",
         {"bad not_record {\"path\":\"/t/k\\u0000x\",\"rules\":[]}"}},
        {"raw invalid UTF-8 in a name",
         "{\"path\":\"/t/\xff\",\"rules\":[]}\n",
         {"bad not_utf8 {\"path\":\"/t/\xEF\xBF\xBD\",\"rules\":[]}"}},
        {"lone surrogate in a name",
         "{\"path\":\"/t/\\ud800\",\"rules\":[]}\n",
         {"bad not_utf8 {\"path\":\"/t/\\ud800\",\"rules\":[]}"}},
        {"invalid UTF-8 in text", "oops \xc3(\n", {"text oops \xEF\xBF\xBD("}},
    };
    // Every row runs three times and must give the same log each time. Steps of 1 put a block edge
    // inside every escape, multi-byte character and CR LF pair; steps of 7 leave several bytes in
    // a block, so edges fall at varying places.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.input).log, c.expected);
        // Where the blocks end does not matter.
        EXPECT_EQ(read_in_steps(c.input, 1).log, c.expected);
        EXPECT_EQ(read_in_steps(c.input, 7).log, c.expected);
    }
}

TEST(ChannelReader, NamesExactlyAsGiven) {
    // Line breaks, CR, tab, a quote, a backslash, right-to-left override (escaped and raw).
    const Recorder r = read(
        "{\"path\":\"/t/"
        "a\\nb\\rc\\td\\\"e\\\\f\\u202eg\xE2\x80\xAEh\",\"rules\":[{\"identifier\":\"r\"}]}\n");
    ASSERT_EQ(r.rules.size(), 1u);
    EXPECT_EQ(r.rules[0].first, "/t/a\nb\rc\td\"e\\f\xE2\x80\xAEg\xE2\x80\xAEh");
}

TEST(ChannelReader, EvidenceOfARuleTyped) {
    // As yr prints it with --print-namespace --print-tags --print-meta --print-strings.
    const Recorder r = read(
        R"({"path":"/t/x","rules":[{"identifier":"web_shell","namespace":"default",)"
        R"("meta":[["description","PHP \"eval\" shell\n<script>"],["score",95],["neg",-3],)"
        R"(["ratio",0.5],["active",true],["raw",[1,255,0]],["nan",null],["score",96]],)"
        R"("tags":["php","webshell"],"strings":[{"identifier":"$a","offset":146,)"
        R"("match":"-enc \\x00\\xff ... 2 more bytes"},{"identifier":"$x","offset":7,"match":"k\\x01",)"
        R"("xor_key":3,"plaintext":"h\\x02"}]}]})"
        "\n");
    ASSERT_EQ(r.rules.size(), 1u);
    const RuleHit& hit = r.rules[0].second;
    EXPECT_EQ(hit.rule, "web_shell");
    EXPECT_EQ(hit.rule_namespace, "default");
    EXPECT_EQ(hit.tags, (std::vector<std::string>{"php", "webshell"}));
    // The explicit int64_t, MetaBytes and monostate fix which alternative of the value is
    // expected, so 95 read as a double would fail. The list [1,255,0] becomes three raw bytes; its
    // length is given because the last one is NUL and would otherwise end the string early.
    const std::vector<MetaEntry> meta = {
        {"description", std::string("PHP \"eval\" shell\n<script>")},
        {"score", std::int64_t{95}},
        {"neg", std::int64_t{-3}},
        {"ratio", 0.5},
        {"active", true},
        {"raw", MetaBytes{std::string("\x01\xff\x00", 3)}},
        {"nan", std::monostate{}},
        {"score", std::int64_t{96}},  // a key may come twice; both are kept, in order
    };
    EXPECT_EQ(hit.meta, meta);
    // JSON turns the doubled backslash into one, so the text holds the four characters \x00 and
    // not a NUL byte. Keys absent from the first match leave its last two fields empty.
    const std::vector<PatternMatch> strings = {
        {"$a", 146, "-enc \\x00\\xff ... 2 more bytes", std::nullopt, std::nullopt},
        {"$x", 7, "k\\x01", std::uint8_t{3}, std::string("h\\x02")},
    };
    EXPECT_EQ(hit.strings, strings);
    EXPECT_EQ(hit.strings_not_shown, 0u);
}

TEST(ChannelReader, OlderStringShapeRead) {
    const Recorder r = read(
        R"({"path":"/t/o","rules":[{"identifier":"r","strings":[{"identifier":"$a","start":9,"length":3,"data":"abc"}]}]})"
        "\n");
    ASSERT_EQ(r.rules.size(), 1u);
    // The keys start and data fill the same fields as offset and match do in the newer shape;
    // length has no counterpart in the result.
    EXPECT_EQ(r.rules[0].second.strings,
              (std::vector<PatternMatch>{{"$a", 9, "abc", std::nullopt, std::nullopt}}));
}

TEST(ChannelReader, WrongTypesUnderKnownKeysAreNoRecord) {
    // Each row breaks one type, count or range and is otherwise well formed. Among the ranges,
    // 9223372036854775808 is one more than an int64_t can hold, and 256 and 300 do not fit in a
    // byte.
    const std::vector<std::string> rules = {
        R"({"identifier":1})",
        R"({"identifier":"r","tags":[1]})",
        R"({"identifier":"r","meta":[["k"]]})",
        R"({"identifier":"r","meta":[["k",1,2]]})",
        R"({"identifier":"r","meta":[["k",[256]]]})",
        R"({"identifier":"r","meta":[[1,2]]})",
        R"({"identifier":"r","meta":[["k",9223372036854775808]]})",
        R"({"identifier":"r","strings":[{"identifier":"$a","offset":-1}]})",
        R"({"identifier":"r","strings":[{"identifier":"$a","xor_key":300}]})",
        R"({"identifier":"r","strings":[{"identifier":"$a","match":{}}]})",
        R"({"identifier":"r","namespace":["n"]})",
    };
    for (const std::string& rule : rules) {
        SCOPED_TRACE(rule);
        const Recorder r = read("{\"path\":\"/t/w\",\"rules\":[" + rule + "]}\n");
        // Two entries mean that the broken rule was not reported, even where its identifier was
        // read first, and that no "end" followed. This must be an ASSERT, as the lines below index
        // the log.
        ASSERT_EQ(r.log.size(), 2u);
        EXPECT_EQ(r.log[0], "file /t/w");
        EXPECT_TRUE(r.log[1].starts_with("bad not_record ")) << r.log[1];
    }
}

// A file with a pattern matching hundreds of thousands of times: the hit is kept, 16
// matches of each pattern are shown and the rest counted.
TEST(ChannelReader, FloodOfPatternMatchesIsBounded) {
    constexpr std::size_t kMatches = 200'000;
    std::string line = R"({"path":"/t/disk.img","rules":[{"identifier":"many","strings":[)";
    for (std::size_t i = 0; i < kMatches; ++i) {
        if (i > 0) line += ',';
        // Every fourth match belongs to $b, which gives 50,000 of $b and 150,000 of $a, both far
        // over the limit for one pattern.
        const char* id = i % 4 == 0 ? "$b" : "$a";  // two patterns, interleaved
        line += R"({"identifier":")" + std::string(id) + R"(","offset":)" + std::to_string(i) +
                R"(,"match":"MZ\\x90\\x00"})";
    }
    // The second rule and the second record show that the reader keeps its place in the JSON while
    // it drops matches.
    line += "]},{\"identifier\":\"after\"}]}\n{\"path\":\"/t/next\",\"rules\":[]}\n";
    const Recorder r = read(line);
    EXPECT_EQ(r.log,
              (Log{"file /t/disk.img", "rule many", "rule after", "end", "file /t/next", "end"}));
    const RuleHit& hit = r.rules.at(0).second;
    ASSERT_EQ(hit.strings.size(), 2 * SHOWN_MATCHES_PER_PATTERN);
    // With 16 shown for each of the two patterns, 32 are kept and 199,968 are counted.
    EXPECT_EQ(hit.strings_not_shown, kMatches - 2 * SHOWN_MATCHES_PER_PATTERN);
    // The first matches of each pattern, in the order given.
    EXPECT_EQ(hit.strings[0], (PatternMatch{"$b", 0, "MZ\\x90\\x00", std::nullopt, std::nullopt}));
    // Matches are not grouped by pattern: offset 0 was $b and offset 1 was $a, and they stay in
    // that order.
    EXPECT_EQ(hit.strings[1].identifier, "$a");
    EXPECT_EQ(hit.strings[1].offset, 1u);
}

TEST(ChannelReader, ManyPatternsCappedPerRule) {
    std::string line = R"({"path":"/t/p","rules":[{"identifier":"r","strings":[)";
    // Each pattern matches once, so the limit per pattern is never reached and only the limit for
    // the whole rule can drop the last 50.
    const std::size_t patterns = SHOWN_MATCHES_PER_RULE + 50;
    for (std::size_t i = 0; i < patterns; ++i) {
        if (i > 0) line += ',';
        line += R"({"identifier":"$p)" + std::to_string(i) + R"(","offset":1,"match":"x"})";
    }
    line += "]}]}\n";
    const Recorder r = read(line);
    const RuleHit& hit = r.rules.at(0).second;
    EXPECT_EQ(hit.strings.size(), SHOWN_MATCHES_PER_RULE);
    EXPECT_EQ(hit.strings_not_shown, 50u);
}

TEST(ChannelReader, OverlongValueEndsOnlyItsLine) {
    const std::string huge(ChannelReader::MAX_VALUE_BYTES + 10, 'a');
    const std::string input =
        "{\"path\":\"/t/" + huge + "\",\"rules\":[]}\n{\"path\":\"/t/ok\",\"rules\":[]}\n";
    const Recorder r = read_in_steps(input, 4096);
    // The path never completes, so no "file" is logged for the first line. The rest of that line
    // is dropped without a second report, and reading resumes at the next line.
    ASSERT_EQ(r.log.size(), 3u);
    EXPECT_TRUE(r.log[0].starts_with("bad too_long {\"path\":\"/t/aaa")) << r.log[0];
    EXPECT_EQ(r.log[1], "file /t/ok");
    EXPECT_EQ(r.log[2], "end");
}

TEST(ChannelReader, MatchTextAndMetadataCut) {
    const std::string long_text(5000, 'z');
    const std::string big_meta(KEPT_META_BYTES + 100, 'm');
    const Recorder r =
        read(R"({"path":"/t/c","rules":[{"identifier":"r","meta":[["d",")" + big_meta +
             R"("]],"strings":[{"identifier":"$a","offset":0,"match":")" + long_text + "\"}]}]}\n");
    const RuleHit& hit = r.rules.at(0).second;
    // The value is plain ASCII, so the cut can fall exactly on the limit without splitting a
    // character.
    EXPECT_EQ(std::get<std::string>(hit.meta.at(0).value).size(), KEPT_META_BYTES);
    // An upper bound, not an exact size: it leaves four characters for each shown byte, the width
    // of an escape such as \x90, and 40 more.
    EXPECT_LE(hit.strings.at(0).data.size(), SHOWN_MATCH_BYTES * 4 + 40);
    EXPECT_TRUE(hit.strings.at(0).data.starts_with("zzzz"));
}

}  // namespace
}  // namespace qvr
