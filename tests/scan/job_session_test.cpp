#include "scan/job_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "deadline.h"

namespace qvr {
namespace {

using namespace std::chrono_literals;

// What the worker saw of its own state as it began.
std::atomic<bool> g_running_at_begin{false};

// A job that ends with a Stop's notice posted after its done marker, as a Stop racing the
// job's end does.
void done_then_stop_notice(std::shared_ptr<JobState> state, ScanConfig) {
    g_running_at_begin = state->is_running.load();
    state->queue.push({MessageTag::info, "one"});
    state->result.threats = 7;
    state->queue.push_now(ConsoleMessage::done_marker());
    state->queue.push_now({MessageTag::warning, "[!] Scan aborted by user."});
    state->phase = JobPhase::done;
}

// done() looks at every message taken, not the batch's last, and the session's take waits
// for the worker rather than returning empty at once.
TEST(JobSession, DoneIsSeenWhereverTheMarkerFallsInTheBatch) {
    for (const std::size_t batch : {std::size_t{1}, std::size_t{2}, std::size_t{100}}) {
        SCOPED_TRACE(batch);
        g_running_at_begin = false;
        JobSession session;
        session.start(std::make_shared<JobState>(), {}, ScanWorker::plain_launch,
                      &done_then_stop_notice);
        std::vector<ConsoleMessage> got;
        const auto deadline = std::chrono::steady_clock::now() + test::kPrompt;
        while (!session.done() && std::chrono::steady_clock::now() < deadline)
            session.take(got, batch, test::kPrompt);
        ASSERT_TRUE(session.done());
        session.join();
        session.take(got, 100);  // what came after the marker
        EXPECT_TRUE(g_running_at_begin) << "is_running is set before the worker begins";
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].text, "one");
        EXPECT_TRUE(got[1].done);
        EXPECT_EQ(got[2].text, "[!] Scan aborted by user.");
        EXPECT_EQ(session.result().threats, 7u);
    }
}

// A Stop that comes before the start (a Ctrl+C as qvr-scan begins) is not undone by it.
TEST(JobSession, AStopBeforeTheStartLeavesTheJobNotRunning) {
    g_running_at_begin = true;
    auto state = std::make_shared<JobState>();
    stop_scan_job(*state);
    JobSession session;
    session.start(state, {}, ScanWorker::plain_launch, &done_then_stop_notice);
    session.join();
    EXPECT_FALSE(g_running_at_begin);
}

// A new job takes the session's queue over: the old one is read no more, so its worker
// never waits for room, and what the new one posts wakes the notifier set before.
TEST(JobSession, ANewJobClosesTheOldQueueAndKeepsTheNotifier) {
    JobSession session;
    std::atomic<int> told{0};
    session.set_notify([&] { ++told; });
    const std::shared_ptr<JobState> first = session.shared_state();
    session.start(std::make_shared<JobState>(), {}, ScanWorker::plain_launch,
                  &done_then_stop_notice);
    first->queue.push(ConsoleMessage{MessageTag::info, "late"});
    EXPECT_EQ(first->queue.size(), 0u) << "the old queue is closed";
    std::vector<ConsoleMessage> got;
    while (!session.done()) session.take(got, 10, test::kPrompt);
    session.join();
    EXPECT_GE(told.load(), 1);
}

}  // namespace
}  // namespace qvr
