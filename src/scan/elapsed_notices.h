#pragma once
// Calls back every `period` while a long step lasts (the rules' compile, which may take
// a minute with only the banner on screen), so that the console says the program works.
// The callback runs on a thread of its own; the step's end (the destructor) ends it and
// waits for a call under way.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qvr {

class ElapsedNotices {
  public:
    using Clock = std::chrono::steady_clock;
    // Called with the time since the step began, once per period that has passed.
    using Notice = std::function<void(Clock::duration elapsed)>;

    ElapsedNotices(Clock::duration period, Notice notice);
    ~ElapsedNotices();
    ElapsedNotices(const ElapsedNotices&) = delete;
    ElapsedNotices& operator=(const ElapsedNotices&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;  // last: it uses the members above
};

}  // namespace qvr
