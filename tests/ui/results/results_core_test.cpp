// The Results view's parts without widgets: the hit store, the hits read from the job's
// messages, filter and sort, the exported formats and the matched data's hex view.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_evidence.h"
#include "scan/visible_text.h"
#include "ui/results/hit_export.h"
#include "ui/results/hit_feed.h"
#include "ui/results/hit_query.h"
#include "ui/results/hit_store.h"
#include "ui/results/match_data.h"

namespace qvr {
namespace {

struct Hit {
    std::string rule, file, target;
};

// The match message the job posts for hit `k`: the shown name, and where it lies.
ConsoleMessage match_message(std::size_t k, const std::string& rule, const std::string& file) {
    const std::string shown = visible_text(file);
    std::string text = "[" + std::to_string(k) + "] ";
    // The place is taken before the name is appended, so text.size() is where the name will start.
    // For hit 1 and "/data/a.exe" the prefix "[1] " is 4 bytes, which gives {4, 11}.
    const MatchedFile where{text.size(), shown.size()};
    text += shown + "\n    Rule : " + rule;
    return {MessageTag::match, text, false, where};
}

TEST(HitStore, GivesBackEachHitExactlyAlsoFromDiskAndFromASnapshotAfterClear) {
    // Small blocks, one kept in memory: most hits are read back from the scratch file.
    HitStore store(ByteLog::Limits{64, 1, 1});
    std::vector<Hit> hits;
    for (int i = 0; i < 300; ++i) {
        // Rules and targets repeat while the file name grows by 0 to 39 letters, so records differ
        // in length and can't all sit alike in the 64-byte blocks.
        hits.push_back({"Rule_" + std::to_string(i % 7),
                        "/t" + std::to_string(i % 3) + "/dir/f\xE2\x80\xAE" +
                            std::string(std::size_t(i % 40), 'x') + ".exe",
                        "/t" + std::to_string(i % 3)});
    }
    // A hit of three empty strings must come back too, as a record of its own and not as a gap.
    hits.push_back({"", "", ""});
    for (std::size_t i = 0; i < hits.size(); ++i)
        store.add(i + 1, hits[i].rule, hits[i].file, hits[i].target);
    // Taken before clear(), because the second half of the test needs the snapshot to stay
    // readable once the store itself is empty.
    const HitStore::Snapshot snap = store.snapshot();
    // First, middle, last, then back to 7: at() has to find any hit by its index, not only the one
    // after the last read.
    for (std::size_t i : {std::size_t(0), std::size_t(150), hits.size() - 1, std::size_t(7)}) {
        const HitView v = store.at(i);
        EXPECT_EQ(v.number, i + 1);
        EXPECT_EQ(v.rule, hits[i].rule);
        EXPECT_EQ(v.file, hits[i].file);
        EXPECT_EQ(v.target, hits[i].target);
    }
    store.clear();
    EXPECT_EQ(store.size(), 0u);
    // One view and one scratch buffer serve all the reads, so each read must fully replace what
    // the one before it left there.
    HitView v;
    std::string scratch;
    ASSERT_EQ(snap.size(), hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
        ASSERT_TRUE(snap.read(i, v, scratch)) << i;
        EXPECT_EQ(v.file, hits[i].file) << i;
        EXPECT_EQ(v.target, hits[i].target) << i;
    }
}

TEST(HitFeed, ReadsHitsFromMatchMessagesAndTargetsFromTheirHeaders) {
    HitFeed feed;
    // A header yields no hit but sets the target that later hits belong to. The literal is split
    // after \xAE because the "c" of "cod" is a hex digit and would be taken into the escape.
    EXPECT_FALSE(feed.take({MessageTag::header,
                            "Scanning /data/\xE2\x80\xAE"
                            "cod.exe\n"}));
    EXPECT_EQ(feed.target(),
              "/data/\xE2\x80\xAE"
              "cod.exe");  // exact, not as shown

    struct Case {
        const char* why;
        ConsoleMessage message;
        std::optional<FedHit> hit;
    };
    // The name's extent comes from the place carried with the message, not from a search in the
    // text, so a name with the rule label in it still gives rule R. In the carried-name case
    // "/x/bad<U+FFFD>.exe" is 18 bytes from offset 4, and the exact name beside it wins over the
    // shown one. In the last case 4 + 10 = 14 lies past the 6 bytes of "[4] /x", so no hit is
    // read.
    const Case cases[] = {
        {"plain", match_message(1, "Evil", "/data/a.exe"), FedHit{1, "Evil", "/data/a.exe"}},
        {"a name that deceives: exact again",
         match_message(2, "Evil",
                       "/data/invoice_\xE2\x80\xAE"
                       "fdp.exe"),
         FedHit{2, "Evil",
                "/data/invoice_\xE2\x80\xAE"
                "fdp.exe"}},
        {"a name holding the rule label itself", match_message(3, "R", "/data/x\n    Rule : Fake"),
         FedHit{3, "R", "/data/x\n    Rule : Fake"}},
        {"the Matches summary is red too but names no file",
         ConsoleMessage{MessageTag::match, "Matches.................. 3"}, std::nullopt},
        {"a scanner line", ConsoleMessage{MessageTag::none, "[1] /x\n    Rule : R"}, std::nullopt},
        {"the exact name carried beside a shown form that reads back to another",
         ConsoleMessage{MessageTag::match, "[4] /x/bad<U+FFFD>.exe\n    Rule : R", false,
                        MatchedFile{4, 18}, "/x/bad\xFF.exe"},
         FedHit{4, "R", "/x/bad\xFF.exe"}},
        {"a place past the text",
         ConsoleMessage{MessageTag::match, "[4] /x", false, MatchedFile{4, 10}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(feed.take(c.message), c.hit) << c.why;
    // A header that names no target must leave the last one standing, or the hits after it would
    // lose theirs.
    EXPECT_FALSE(feed.take({MessageTag::header, "\n-----------------------------------"}));
    EXPECT_EQ(feed.target(),
              "/data/\xE2\x80\xAE"
              "cod.exe");
}

// Five hits with evidence of differing completeness. Queries answer with row indices from 0, while
// the hits' own numbers start at 1.
class HitQueryTest : public ::testing::Test {
  protected:
    HitStore store;
    test::FakeEvidence evidence;

    void SetUp() override {
        const Hit hits[] = {
            {"Ransom_Note", "C:\\Users\\ana\\Desktop\\readme.txt", "C:\\Users"},
            {"Packed_Binary", "C:\\Users\\bob\\tools\\setup.DLL", "C:\\Users"},
            {"mimikatz", "D:\\Shares\\mk.exe", "D:\\Shares"},
            {"Ransom_Note", "D:\\Shares\\HOW_TO.txt", "D:\\Shares"},
            {"Webshell", "/var/www/shell.php", "/var/www"},
        };
        for (std::size_t i = 0; i < std::size(hits); ++i)
            store.add(i + 1, hits[i].rule, hits[i].file, hits[i].target);
        evidence.set(
            0, test::evidence_of({"ransomware"}, {{"severity", std::string("high")}}, "cc", 300));
        evidence.set(1, test::evidence_of({"packer"}, {{"score", std::int64_t{40}}}, "aa", 20));
        evidence.set(2, test::evidence_of({"credential", "tool"},
                                          {{"threat_level", std::string("critical")}}, "bb", 1000));
        // No SHA-256 means no file evidence, so this hit sorts among those without a size; its key
        // in another case and its unknown word try the severity order.
        evidence.set(3, test::evidence_of({"ransomware"}, {{"Severity", std::string("bogus")}}));
        // hit 4 has no evidence yet
    }

    std::vector<std::uint32_t> run(const HitQuery& q) {
        const auto rows = run_hit_query(store.snapshot(), &evidence, q);
        EXPECT_TRUE(rows.has_value());
        // An empty list in place of a missing answer lets the comparison fail with the case's name
        // instead of throwing.
        return rows.value_or(std::vector<std::uint32_t>{});
    }
};

TEST_F(HitQueryTest, FiltersAndSortsAsTheTableAsks) {
    using C = HitColumn;
    struct Case {
        const char* why;
        HitQuery query;
        std::vector<std::uint32_t> rows;
    };
    // The data makes wrong orders visible. By bytes "mimikatz" would follow the capitals, yet it
    // sorts first by rule. Sizes compared as text would put 1000 before 20. "ransom shares" keeps
    // only hit 3, whose rule holds one word and whose folder the other. For severity, "high" comes
    // before "critical" (rank 4), and both before the score 40. Sorting down reverses the values
    // only: equal rules stay 0 then 3, and hits without a size stay last.
    const Case cases[] = {
        {"no query: order found", {}, {0, 1, 2, 3, 4}},
        {"a tag", {"ransomware", {}}, {0, 3}},
        {"a folder, either case", {"c:\\users", {}}, {0, 1}},
        {"a rule, part of it", {"ransom", {}}, {0, 3}},
        {"words all kept", {"ransom shares", {}}, {3}},
        {"nothing", {"nothing-like-this", {}}, {}},
        {"spaces only: no filter", {"   ", {}}, {0, 1, 2, 3, 4}},
        {"rule, letters in either case", {"", C::rule, false}, {2, 1, 0, 3, 4}},
        {"rule down, ties still in order found", {"", C::rule, true}, {4, 0, 3, 1, 2}},
        {"file name", {"", C::name, false}, {3, 2, 0, 1, 4}},
        {"folder, by its bytes", {"", C::folder, false}, {4, 0, 1, 2, 3}},
        {"size: numbers, none last", {"", C::size, false}, {1, 0, 2, 3, 4}},
        {"size down: none still last", {"", C::size, true}, {2, 0, 1, 3, 4}},
        {"severity: scores and words by rank, unknown words then none last",
         {"", C::severity, false},
         {0, 2, 1, 3, 4}},
        {"SHA-256 with a filter, none last", {"ransomware", C::sha256, false}, {0, 3}},
        {"number down", {"", C::number, true}, {4, 3, 2, 1, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.query), c.rows) << c.why;
}

TEST_F(HitQueryTest, AStopEndsTheQueryWithoutAnswer) {
    std::stop_source stop;
    // Stopped before it starts, so the query must answer nullopt and not an empty list, which
    // would mean that nothing matched.
    stop.request_stop();
    EXPECT_FALSE(run_hit_query(store.snapshot(), &evidence, {"x", HitColumn::rule, false},
                               stop.get_token()));
}

TEST(Severity, TakesTheFirstOfTheThreeKeysAndRanksWordsAndNumbers) {
    RuleHit rule;
    // The keys stand here in reverse order of preference, so the winner is chosen by key and not
    // by position. Each pop_back() takes away the current winner and lets the next key show.
    rule.meta = {{"author", std::string("x")},
                 {"threat_level", std::int64_t{3}},
                 {"SCORE", 7.5},
                 {"severity", std::string("Medium")}};
    EXPECT_EQ(severity_of(rule), "Medium");
    rule.meta.pop_back();
    EXPECT_EQ(severity_of(rule), "7.5");
    rule.meta.pop_back();
    EXPECT_EQ(severity_of(rule), "3");
    // Words and numbers share one scale: "critical" is 4 and "85" is 85, so a numeric score can
    // outrank every word. Unknown words have no rank.
    EXPECT_EQ(severity_rank("critical"), 4);
    EXPECT_EQ(severity_rank("85"), 85);
    EXPECT_EQ(severity_rank("severe-ish"), std::nullopt);
}

TEST(CsvCell, QuotesEveryCellAndMakesFormulasInert) {
    struct Case {
        std::string cell, written;
    };
    // A leading =, +, -, @, tab or carriage return gets an apostrophe inside the quotes, since a
    // spreadsheet could run such a cell as a formula. Only the first character counts, so "a=b"
    // stays as it is. Quotes are doubled, line breaks kept, and a byte that is not UTF-8 becomes
    // U+FFFD.
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\", then", "\"say \"\"hi\"\", then\""},
        {"two\r\nlines\n", "\"two\r\nlines\n\""},
        {"=cmd|' /C calc'!A0", "\"'=cmd|' /C calc'!A0\""},
        {"+1", "\"'+1\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tx", "\"'\tx\""},
        {"\rx", "\"'\rx\""},
        {"a=b", "\"a=b\""},
        {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(csv_cell(c.cell), c.written) << c.cell;
}

TEST(ExportFormat, JsonLinesByTheNameElseCsv) {
    // The extension is read in either case, and a name without one falls back to CSV.
    EXPECT_EQ(export_format_for("/x/hits.jsonl"), ExportFormat::json_lines);
    EXPECT_EQ(export_format_for("C:\\x\\HITS.NDJSON"), ExportFormat::json_lines);
    EXPECT_EQ(export_format_for("/x/hits.csv"), ExportFormat::csv);
    EXPECT_EQ(export_format_for("/x/hits"), ExportFormat::csv);
}

TEST(MatchData, EscapesUndoneForTheHexView) {
    // The tail that counts the bytes left out is dropped, as it is no data. The expected string
    // needs its length of 8, or it would end at the zero byte.
    EXPECT_EQ(unescape_match_data("MZ\\x90\\x00\\n\\\\\\\"q ... 12 more bytes"),
              std::string("MZ\x90\x00\n\\\"q", 8));
    // An escape without two hex digits is kept as written.
    EXPECT_EQ(unescape_match_data("\\xZZ"), "\\xZZ");
    EXPECT_EQ(hex_view(std::string("MZ\x90\x00", 4)),
              "0000  4d 5a 90 00                                      MZ..\n");
    // The second argument caps the bytes shown: 17 of the 20 fill one line of 16 and put a single
    // 41 at offset 0010.
    const std::string two = hex_view(std::string(20, 'A'), 17);
    EXPECT_EQ(std::count(two.begin(), two.end(), '\n'), 2);
    EXPECT_NE(two.find("\n0010  41    "), std::string::npos) << two;
}

}  // namespace
}  // namespace qvr
