#pragma once
// When a child's output stops being read: the rules both backends (posix/, win32/) follow,
// apart from the pipe and the clock, so they are tested on every platform with times made
// up. Reading goes on until the child's end and a while after it:
//   - what the pipe held when the child was seen ended is read whole, however slowly;
//   - beyond that, the drain limit after the child's end, or the kill limit after kill(),
//     whichever comes first, ends the stream, whatever a process the child left behind
//     still writes or holds open;
//   - the stream was cut off when a limit ended it while such a process was writing.
// Every time is passed in. Touched by the reading thread only, except killed(), which any
// thread may call at any moment.

#include <atomic>
#include <chrono>
#include <cstddef>

namespace qvr {

class OutputDrain {
  public:
    using Clock = std::chrono::steady_clock;

    OutputDrain(Clock::duration drain_limit, Clock::duration kill_limit)
        : drain_limit_(drain_limit), kill_limit_(kill_limit) {}

    // The child was seen ended at `now`, with `waiting` bytes in the pipe.
    void child_ended(Clock::time_point now, std::size_t waiting);
    bool ended() const { return ended_; }
    // kill() was called at `now`; only the first call counts.
    void killed(Clock::time_point now);
    // `n` bytes were read.
    void took(std::size_t n);
    // The most a read may take now: no more than is left of what the pipe held at the end,
    // so that no read gives bytes from both sides of that point.
    std::size_t read_size(std::size_t wanted) const {
        return ended_ && left_at_end_ > 0 && left_at_end_ < wanted ? left_at_end_ : wanted;
    }
    // The child has ended and all the pipe held then has been read: what comes now was
    // written by a process the child left behind.
    bool past_end() const { return ended_ && left_at_end_ == 0; }

    enum class Step {
        read,   // the pipe's leftover from the child's end is owed: read it
        limit,  // a limit has passed: end the stream, unless it has reached its real end
        wait,   // wait for output, for at most `wait`, then ask again
    };
    struct Next {
        Step step;
        std::chrono::milliseconds wait{0};  // for Step::wait: never more than `longest_wait`
        bool operator==(const Next&) const = default;
    };
    // What the reader does at `now`. `longest_wait` bounds a wait so that a kill() from
    // another thread, or the child's end, is seen soon.
    Next next(Clock::time_point now, std::chrono::milliseconds longest_wait) const;

    // A limit ended the stream with `waiting` bytes still in the pipe.
    void give_up(std::size_t waiting);
    bool gave_up() const { return gave_up_; }
    // After give_up(): a leftover process was writing (bytes waiting, or more than the pipe
    // held at the end were read). False when it only held the pipe open.
    bool cut_off() const { return cut_off_; }

  private:
    // The drain limit after the end, the kill limit after kill(), whichever comes first;
    // max() while neither applies.
    Clock::time_point deadline() const;

    Clock::duration drain_limit_;
    Clock::duration kill_limit_;
    bool ended_ = false;
    Clock::time_point end_seen_;
    std::size_t left_at_end_ = 0;  // of what the pipe held at the end, the bytes not yet read
    bool wrote_after_end_ = false;
    bool gave_up_ = false;
    bool cut_off_ = false;
    std::atomic<Clock::time_point> killed_at_{Clock::time_point::max()};
};

}  // namespace qvr
