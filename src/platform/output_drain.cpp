/*
 * Keeps the count of bytes owed from the child's end and two time limits, and turns them into the
 * reader's next step. child_ended() sets the count, took() pays it down, and next() consults the
 * limits only once it is zero.
 */
#include "platform/output_drain.h"

#include <algorithm>

namespace qvr {

void OutputDrain::child_ended(Clock::time_point now, std::size_t waiting) {
    if (ended_) return;
    ended_ = true;
    end_seen_ = now;
    left_at_end_ = waiting;
}

void OutputDrain::killed(Clock::time_point now) {
    Clock::time_point none = Clock::time_point::max();
    killed_at_.compare_exchange_strong(none, now);
}

void OutputDrain::took(std::size_t n) {
    if (!ended_) return;
    // With 100 bytes left, a read of 150 proves a later write and leaves 0.
    if (n > left_at_end_) wrote_after_end_ = true;
    left_at_end_ -= std::min(n, left_at_end_);
}

OutputDrain::Clock::time_point OutputDrain::deadline() const {
    Clock::time_point limit = killed_at_.load();
    // Added only to a real time, since max() plus a limit would overflow.
    if (limit != Clock::time_point::max()) limit += kill_limit_;
    if (ended_) limit = std::min(limit, end_seen_ + drain_limit_);
    return limit;
}

OutputDrain::Next OutputDrain::next(Clock::time_point now,
                                    std::chrono::milliseconds longest_wait) const {
    if (left_at_end_ > 0) return {Step::read};
    const Clock::time_point deadline = this->deadline();
    if (now >= deadline) return {Step::limit};
    // Rounded up, so the wait never ends just before the deadline and spins.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    return {Step::wait, std::min(left, longest_wait)};
}

void OutputDrain::give_up(std::size_t waiting) {
    gave_up_ = true;
    cut_off_ = waiting > 0 || wrote_after_end_;
}

}  // namespace qvr
