#include "scan/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace qvr {
namespace {

using namespace std::chrono_literals;

// Only for hangs: every wait below ends at once when the queue works.
constexpr auto kHang = 30s;

ConsoleMessage numbered(int i) {
    return {MessageTag::match, std::to_string(i)};
}

TEST(MessageQueue, AFullQueueHoldsTheProducerBackAndKeepsTheOrder) {
    constexpr std::size_t kCapacity = 4;
    constexpr int kCount = 200;
    MessageQueue queue(kCapacity);
    std::atomic<int> pushed{0};
    auto producer = std::async(std::launch::async, [&] {
        for (int i = 0; i < kCount; ++i) {
            queue.push(numbered(i));
            ++pushed;
        }
    });

    // Nobody takes: the producer stops at the capacity.
    const auto deadline = std::chrono::steady_clock::now() + kHang;
    while (pushed < int(kCapacity) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(pushed, int(kCapacity));
    EXPECT_EQ(queue.size(), kCapacity);

    std::vector<ConsoleMessage> got;
    while (got.size() < std::size_t(kCount) && std::chrono::steady_clock::now() < deadline) {
        EXPECT_LE(queue.size(), kCapacity);
        queue.take(got, 3);
    }
    ASSERT_EQ(producer.wait_for(kHang), std::future_status::ready);
    ASSERT_EQ(got.size(), std::size_t(kCount));
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(got[i], numbered(i));
}

TEST(MessageQueue, TakeSaysWhetherMoreAreWaiting) {
    MessageQueue queue(10);
    for (int i = 0; i < 5; ++i) queue.push(numbered(i));
    std::vector<ConsoleMessage> got;
    EXPECT_TRUE(queue.take(got, 3));
    EXPECT_FALSE(queue.take(got, 3));
    EXPECT_FALSE(queue.take(got, 3));
    EXPECT_EQ(got.size(), 5u);
}

TEST(MessageQueue, UrgentLinesPassAFullQueueAndClosingReleasesAWaitingProducer) {
    MessageQueue queue(1);
    queue.push(numbered(0));
    auto producer = std::async(std::launch::async, [&] { queue.push(numbered(1)); });
    EXPECT_EQ(producer.wait_for(50ms), std::future_status::timeout);

    // Stop's line and the done marker never wait, and keep their place in the order.
    queue.push_now({MessageTag::warning, "[!] Scan aborted by user."});
    queue.push_now(ConsoleMessage::done_marker());
    const std::vector<ConsoleMessage> got = queue.take_all();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], numbered(0));
    EXPECT_EQ(got[1].tag, MessageTag::warning);
    EXPECT_TRUE(got[2].done);
    // The room made lets the waiting producer in.
    ASSERT_EQ(producer.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(queue.take_all(), std::vector<ConsoleMessage>{numbered(1)});

    // Full again, with a producer waiting: the consumer goes, the producer is released, and
    // nothing is kept for a reader that will never come.
    queue.push(numbered(2));
    auto stuck = std::async(std::launch::async, [&] {
        queue.push(numbered(3));
        queue.push(numbered(4));
    });
    EXPECT_EQ(stuck.wait_for(50ms), std::future_status::timeout);
    queue.close();
    ASSERT_EQ(stuck.wait_for(kHang), std::future_status::ready);
    queue.push_now(ConsoleMessage::done_marker());
    EXPECT_EQ(queue.take_all(), std::vector<ConsoleMessage>{numbered(2)});
}

// The consumer waits for messages instead of looking again and again: a waiting take ends
// when one arrives or the queue closes, and only a silent queue lets its time-out pass.
TEST(MessageQueue, AWaitingTakeEndsWhenAMessageComesOrTheQueueCloses) {
    MessageQueue queue(4);
    std::vector<ConsoleMessage> got;
    auto waiting = std::async(std::launch::async, [&] { return queue.take_for(got, 10, kHang); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout) << "nothing came yet";
    queue.push(numbered(1));
    ASSERT_EQ(waiting.wait_for(kHang), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    EXPECT_EQ(got, std::vector<ConsoleMessage>{numbered(1)});

    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.take_for(got, 10, 30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 30ms) << "a silent queue waits";
    EXPECT_EQ(got.size(), 1u);

    auto closing = std::async(std::launch::async, [&] { return queue.take_for(got, 10, kHang); });
    EXPECT_EQ(closing.wait_for(50ms), std::future_status::timeout);
    queue.close();
    ASSERT_EQ(closing.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(got.size(), 1u);
}

// The notifier wakes a consumer that has no thread to wait on (the window): once per
// arrival in an empty queue, whichever way the message came, and never once cleared.
TEST(MessageQueue, TheNotifierIsToldWhenMessagesBeginToWaitAndNeverOnceCleared) {
    MessageQueue queue(8);
    int told = 0;
    queue.set_notify([&] { ++told; });
    queue.push(numbered(1));
    queue.push(numbered(2));
    EXPECT_EQ(told, 1) << "the second came into a queue that was not empty";
    std::vector<ConsoleMessage> got;
    queue.take(got, 1);
    queue.push_now(numbered(3));
    EXPECT_EQ(told, 1) << "one was still waiting";
    queue.take_all();
    queue.push_now({MessageTag::warning, "[!] Scan aborted by user."});
    EXPECT_EQ(told, 2);
    queue.take_all();

    queue.set_notify({});
    queue.push(numbered(4));
    EXPECT_EQ(told, 2);
    queue.take_all();
    queue.set_notify([&] { ++told; });
    queue.close();
    queue.push_now(ConsoleMessage::done_marker());
    EXPECT_EQ(told, 2) << "a closed queue keeps nothing, so nothing waits";
}

}  // namespace
}  // namespace qvr
