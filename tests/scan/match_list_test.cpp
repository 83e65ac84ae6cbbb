#include "scan/match_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
        EXPECT_EQ(list[at], (MatchView{expected[at].rule, expected[at].file})) << at;
        std::size_t n = at;
        for (auto it = list.iterator_at(at); it != list.end(); ++it) ++n;
        EXPECT_EQ(n, expected.size()) << at;
    }
    EXPECT_EQ(list.back(), (MatchView{"Last", expected.back().file}));

    const MatchList copy = list;
    EXPECT_EQ(copy, list);
    MatchList moved = MatchList(copy);
    EXPECT_EQ(moved, list);
    moved.push_back({"Extra", "x"});
    EXPECT_FALSE(moved == list);
    EXPECT_EQ(MatchList(expected), list);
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
    EXPECT_EQ(two[1], (MatchView{"B", "/b"}));
    EXPECT_EQ(two, two);
    EXPECT_FALSE(two == empty);
    EXPECT_FALSE(two == (MatchList{{"A", "/a"}, {"B", "/c"}}));
    EXPECT_FALSE(two == (MatchList{{"A", "/a"}, {"", "B/b"}}));
}

}  // namespace
}  // namespace qvr
