#include "scan/match_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qvr {
namespace {

// Matches of every shape: empty rules and files, records larger than a chunk, one that
// fills a chunk exactly, and enough small ones to cross chunks and index blocks.
std::vector<threat_info> sample_matches() {
    const std::size_t chunk = MatchList::CHUNK_BYTES;
    std::vector<threat_info> matches = {
        {"", ""},
        {"Rule_only", ""},
        {"", "/file/only"},
        {"Big_File", std::string(2 * chunk + 3, 'f')},
        {std::string(chunk, 'r'), ""},  // exactly one chunk
        {"After_Big", "C:\\after\\big.exe"},
    };
    for (std::size_t i = 0; i < 70'000; ++i) {
        // Built by appending: GCC 12 warns falsely (-Wrestrict) on "R" + string in Release.
        std::string rule(1, 'R');
        rule.append(std::to_string(i % 97));
        std::string file(i % 300, static_cast<char>('a' + i % 26));
        file.append(1, '/').append(std::to_string(i));
        matches.push_back({std::move(rule), std::move(file)});
    }
    matches.push_back({"Last", std::string(chunk - 4, 'z')});  // never split across chunks
    return matches;
}

TEST(MatchList, HoldsEveryMatchInOrderWithViewsThatStay) {
    const std::vector<threat_info> expected = sample_matches();
    MatchList list;
    list.push_back(expected[0]);
    const MatchView first = list[0];
    list.push_back(expected[1]);
    const MatchView second = list.back();
    for (std::size_t i = 2; i < expected.size(); ++i) list.push_back(expected[i]);

    ASSERT_EQ(list.size(), expected.size());
    // Views taken before the list grew still read their match: nothing is moved.
    EXPECT_EQ(first, (MatchView{"", ""}));
    EXPECT_EQ(second, (MatchView{"Rule_only", ""}));
    std::size_t i = 0;
    for (const MatchView m : list) {
        ASSERT_LT(i, expected.size());
        ASSERT_EQ(m.rule, expected[i].rule) << i;
        ASSERT_EQ(m.file, expected[i].file) << i;
        ASSERT_EQ(list[i], m) << i;
        ++i;
    }
    EXPECT_EQ(i, expected.size());

    const MatchList copy = list;
    EXPECT_EQ(copy, list);
    MatchList moved = MatchList(copy);
    EXPECT_EQ(moved, list);
    moved.push_back({"Extra", "x"});
    EXPECT_FALSE(moved == list);
    EXPECT_EQ(MatchList(expected), list);
}

TEST(MatchList, EmptyAndSmallLists) {
    const MatchList empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.begin(), empty.end());
    const MatchList two = {{"A", "/a"}, {"B", "/b"}};
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1], (MatchView{"B", "/b"}));
    EXPECT_FALSE(two == empty);
    EXPECT_FALSE(two == (MatchList{{"A", "/a"}, {"B", "/c"}}));
    EXPECT_FALSE(two == (MatchList{{"A", "/a"}, {"", "B/b"}}));
}

}  // namespace
}  // namespace qvr
