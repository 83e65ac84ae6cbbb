/*
 * Runs ElapsedNotices in an inner scope, so that its destructor ends the step, then checks how
 * often the callback came and with which durations. Vector and counter are shared with the
 * callback, hence the mutex and the atomic.
 */
#include "scan/elapsed_notices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace qvr {
namespace {

using namespace std::chrono_literals;

TEST(ElapsedNotices, OnePerPeriodWhileTheStepLastsNoneAfter) {
    std::mutex mutex;
    std::vector<ElapsedNotices::Clock::duration> seen;
    {
        ElapsedNotices notices(5ms, [&](ElapsedNotices::Clock::duration elapsed) {
            std::lock_guard lock(mutex);
            seen.push_back(elapsed);
        });
        // Bounded at 10000 sleeps of 1ms, so missing notices fail the assertion below and don't
        // hang the test.
        for (int i = 0; i < 10000; ++i) {
            {
                std::lock_guard lock(mutex);
                if (seen.size() >= 3) break;
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    const std::size_t at_end = seen.size();
    ASSERT_GE(at_end, 3u);
    // Whole periods since the step began, in order.
    for (std::size_t i = 0; i < at_end; ++i) EXPECT_EQ(seen[i], 5ms * (i + 1));
    // Four periods of 5ms, time enough for a late notice to show.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(seen.size(), at_end);
}

TEST(ElapsedNotices, AShortStepSaysNothingAndEndsAtOnce) {
    std::atomic<int> calls{0};
    const auto before = std::chrono::steady_clock::now();
    {
        ElapsedNotices notices(1h, [&](auto) { ++calls; });
    }
    EXPECT_EQ(calls, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);  // not the hour
}

}  // namespace
}  // namespace qvr
