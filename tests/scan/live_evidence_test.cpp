/*
 * Checks that the evidence of each hit is found by the hit's index and that file facts reach it
 * later, by a separate step. Hits go in first with no facts; take_files then brings over what
 * MatchedFiles has read, and the version number rises. The second test looks hits up on one thread
 * while another still adds them.
 */
#include "scan/live_evidence.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace qvr {
namespace {

FileEvidence facts_with(std::string sha256) {
    FileFacts facts;
    facts.size = 3;
    facts.sha256 = std::move(sha256);
    return {facts, {}};
}

TEST(LiveEvidence, GivesEachHitItsRuleAndOnceReadItsFilesFacts) {
    LiveEvidence live;
    RuleHit rule;
    rule.rule = "Evil";
    rule.rule_namespace = "default";
    rule.tags = {"t"};
    rule.strings = {{"$a", 16, "MZ", std::nullopt, std::nullopt}};
    live.add_hit("/a.exe", &rule);
    live.add_hit("/b.exe", nullptr);  // the text channel: no rule evidence
    live.add_hit("/a.exe", &rule);    // a second rule, the same file
    EXPECT_FALSE(live.at(3));
    ASSERT_TRUE(live.at(0));
    EXPECT_EQ(live.at(0)->rule->tags, rule.tags);
    EXPECT_EQ(live.at(0)->rule->strings, rule.strings);
    EXPECT_FALSE(live.at(1)->rule);
    EXPECT_FALSE(live.at(0)->file) << "not read yet";

    const std::uint64_t before = live.version();
    MatchedFiles files;
    files.add("/a.exe", facts_with("aa"));
    files.add("/b.exe");  // not read yet: it and what follows wait for the next call
    files.add("/c.exe", facts_with("cc"));
    live.take_files(files);
    EXPECT_GT(live.version(), before);
    EXPECT_EQ(live.at(0)->file->facts->sha256, "aa");
    // Index 2 is the second hit on /a.exe, so one digest serves both 0 and 2.
    EXPECT_EQ(live.at(2)->file->facts->sha256, "aa");
    EXPECT_FALSE(live.at(1)->file);

    files.read_pending();  // /b.exe: no such file
    live.take_files(files);
    // A failed read still gives evidence: no facts, but a reason in error.
    ASSERT_TRUE(live.at(1)->file);
    EXPECT_FALSE(live.at(1)->file->facts);
    EXPECT_FALSE(live.at(1)->file->error.empty());
}

// The job writes while the window reads.
TEST(LiveEvidence, ReadWhileTheJobAddsHits) {
    LiveEvidence live(ByteLog::Limits{256, 1, 1});
    RuleHit rule;
    rule.tags = {"tag"};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::size_t seen = 0;
        // An index not yet added gives nothing and is tried again. Leaving needs both done and
        // 5000 hits seen, so late hits are still checked.
        while (!done || seen < 5000) {
            if (const auto found = live.at(seen)) {
                EXPECT_EQ(found->rule->tags, rule.tags);
                ++seen;
            }
        }
    });
    for (int i = 0; i < 5000; ++i) live.add_hit("/f" + std::to_string(i % 50), &rule);
    done = true;
    reader.join();
}

}  // namespace
}  // namespace qvr
