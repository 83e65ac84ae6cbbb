#include "scan/match_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "scan/hit_encoding.h"

namespace qvr {
namespace {

// Matches of every shape: empty rules and files, records larger than a block, and enough
// small ones to cross many blocks and marks.
std::vector<threat_info> sample_matches(std::size_t block) {
    std::vector<threat_info> matches = {
        {"", ""},
        {"Rule_only", ""},
        {"", "/file/only"},
        {"Big_File", std::string(2 * block + 3, 'f')},
        {std::string(block, 'r'), ""},
        {"After_Big", "C:\\after\\big.exe"},
    };
    for (std::size_t i = 0; i < 5'000; ++i) {
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on "R" + string in Release.
        std::string rule(1, 'R');
        rule.append(std::to_string(i % 97));
        std::string file(i % 300, static_cast<char>('a' + i % 26));
        file.append(1, '/').append(std::to_string(i));
        matches.push_back({std::move(rule), std::move(file)});
    }
    matches.push_back({"Last", std::string(block - 4, 'z')});
    return matches;
}

struct LimitsCase {
    const char* name;
    ByteLog::Limits limits;
};

class MatchListLimits : public testing::TestWithParam<LimitsCase> {};

TEST_P(MatchListLimits, HoldsEveryMatchInOrderWhereverItIsKept) {
    const LimitsCase& c = GetParam();
    const std::vector<threat_info> expected = sample_matches(c.limits.block_bytes);
    MatchList list(c.limits);
    for (const threat_info& m : expected) list.push_back(m);

    ASSERT_EQ(list.size(), expected.size());
    std::size_t i = 0;
    for (const MatchView m : list) {
        ASSERT_LT(i, expected.size());
        ASSERT_EQ(m.rule, expected[i].rule) << i;
        ASSERT_EQ(m.file, expected[i].file) << i;
        ++i;
    }
    EXPECT_EQ(i, expected.size());
    // Single looks and walks from any match, marks and their neighbours included.
    for (const std::size_t at : {std::size_t(0), std::size_t(3), std::size_t(1023),
                                 std::size_t(1024), std::size_t(1025), expected.size() - 1}) {
        EXPECT_EQ(list[at], (MatchView{expected[at].rule, expected[at].file, {}})) << at;
        std::size_t n = at;
        for (auto it = list.iterator_at(at); it != list.end(); ++it) ++n;
        EXPECT_EQ(n, expected.size()) << at;
    }
    EXPECT_EQ(list.back(), (MatchView{"Last", expected.back().file, {}}));

    const MatchList copy = list;
    EXPECT_EQ(copy, list);
    MatchList moved = MatchList(copy);
    EXPECT_EQ(moved, list);
    moved.push_back({"Extra", "x"});
    EXPECT_FALSE(moved == list);
    EXPECT_EQ(MatchList(expected), list);
}

// A hit of every shape the machine channel gives: each metadata type at its edges, xor
// matches, no namespace, and one with strings larger than a small block.
std::vector<RuleHit> sample_hits(std::size_t block) {
    RuleHit full;
    full.rule = "Full";
    full.rule_namespace = "ns";
    full.tags = {"a", "", "t\xE2\x80\xAE"};
    full.meta = {{"min", std::numeric_limits<std::int64_t>::min()},
                 {"max", std::numeric_limits<std::int64_t>::max()},
                 {"neg", std::int64_t{-1}},
                 {"real", -2.5e-300},
                 {"yes", true},
                 {"no", false},
                 {"none", std::monostate{}},
                 {"text", std::string("a\0b\n\"", 5)},
                 {"bytes", MetaBytes{std::string("\xFF\0\x01", 3)}},
                 {"max", std::string()}};  // a key may come twice
    full.strings = {{"$a", 0, "\\x00", std::nullopt, std::nullopt},
                    {"$b", std::numeric_limits<std::uint64_t>::max(), "x", 0xFF, "\\xff"},
                    {"$c", 1, std::string(2 * block, 'd'), 0, std::nullopt}};
    full.strings_not_shown = std::numeric_limits<std::uint64_t>::max();
    RuleHit bare;
    bare.rule = "Bare";
    return {full, bare};
}

TEST_P(MatchListLimits, EvidenceStaysWithItsMatchWhereverItIsKept) {
    const ByteLog::Limits limits = GetParam().limits;
    const std::vector<RuleHit> hits = sample_hits(limits.block_bytes);
    MatchList list(limits);
    // Text matches and hits in turn, across many blocks and marks.
    for (std::size_t i = 0; i < 3'000; ++i) {
        if (i % 3 == 0) {
            list.push_back("Text_" + std::to_string(i), "/t/" + std::to_string(i));
        } else {
            list.push_back("/h/" + std::to_string(i), hits[i % 2]);
        }
    }
    const auto check = [&](const MatchList& l) {
        std::size_t i = 0;
        for (const MatchView m : l) {
            const std::optional<RuleHit> hit = m.hit();
            if (i % 3 == 0) {
                ASSERT_FALSE(hit) << i;
                ASSERT_EQ(m.rule, "Text_" + std::to_string(i));
            } else {
                ASSERT_TRUE(hit) << i;
                ASSERT_EQ(*hit, hits[i % 2]) << i;
                ASSERT_EQ(m.file, "/h/" + std::to_string(i));
            }
            ++i;
        }
        EXPECT_EQ(i, 3'000u);
    };
    check(list);
    check(MatchList(list));
    EXPECT_EQ(list[1025].hit(), hits[1]);
    // A real number keeps its bits; NaN has no JSON form but is kept all the same.
    RuleHit nan;
    nan.meta = {{"nan", std::numeric_limits<double>::quiet_NaN()}};
    list.push_back("/n", nan);
    EXPECT_TRUE(std::isnan(std::get<double>(list.back().hit()->meta[0].value)));
}

// What no encoder wrote (a scratch file that gave back other bytes) is no evidence, whichever
// byte it ends at: never a read past the end nor a value made up.
TEST(HitEncoding, ACutOrGrownRecordIsNoEvidence) {
    std::string bytes;
    encode_hit(bytes, sample_hits(64)[0]);
    EXPECT_TRUE(decode_hit(bytes));
    for (std::size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(decode_hit(std::string_view(bytes).substr(0, size))) << size;
    EXPECT_FALSE(decode_hit(bytes + '\0'));
    // A count far beyond the bytes there: refused, not allocated.
    EXPECT_FALSE(decode_hit(std::string("\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 10)));
}

INSTANTIATE_TEST_SUITE_P(
    Kept, MatchListLimits,
    testing::Values(LimitsCase{"in_memory", ByteLog::Limits{}},
                    // Tiny blocks, two in memory and one read back at a time: nearly every
                    // record lies across blocks, and most go to disk.
                    LimitsCase{"on_disk", ByteLog::Limits{64, 2, 1}}),
    [](const testing::TestParamInfo<LimitsCase>& param) { return std::string(param.param.name); });

TEST(MatchList, EmptyAndSmallLists) {
    const MatchList empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.begin(), empty.end());
    const MatchList two = {{"A", "/a"}, {"B", "/b"}};
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1], (MatchView{"B", "/b", {}}));
    EXPECT_EQ(two, two);
    EXPECT_FALSE(two == empty);
    EXPECT_FALSE(two == (MatchList{{"A", "/a"}, {"B", "/c"}}));
    EXPECT_FALSE(two == (MatchList{{"A", "/a"}, {"", "B/b"}}));
}

}  // namespace
}  // namespace qvr
