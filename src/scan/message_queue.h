#pragma once
// Bounded FIFO of console messages: many producers, one consumer. A producer waits while
// the queue is full, so a scanner faster than the window is held back through its pipe
// instead of piling its output up in memory.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "scan/scan_types.h"

namespace qvr {

class MessageQueue {
  public:
    // Enough for a few pump ticks of matches; small enough that a full queue is a few MB.
    static constexpr std::size_t DEFAULT_CAPACITY = 8192;

    explicit MessageQueue(std::size_t capacity = DEFAULT_CAPACITY) : capacity_(capacity) {}

    // Waits while the queue is full and its consumer is still there.
    void push(ConsoleMessage message) {
        std::unique_lock lock(mutex_);
        not_full_.wait(lock, [&] { return items_.size() < capacity_ || closed_; });
        if (!closed_) items_.push_back(std::move(message));
    }

    // Never waits: for the lines that must get through at once (Stop's notice, the done
    // marker). The queue may go past its capacity by these few.
    void push_now(ConsoleMessage message) {
        std::lock_guard lock(mutex_);
        if (!closed_) items_.push_back(std::move(message));
    }

    // Moves up to `max` of the oldest messages to the end of `out`, in order; true when
    // more are still waiting.
    bool take(std::vector<ConsoleMessage>& out, std::size_t max) {
        bool more = false;
        {
            std::lock_guard lock(mutex_);
            const std::size_t n = std::min(max, items_.size());
            for (std::size_t i = 0; i < n; ++i) {
                out.push_back(std::move(items_.front()));
                items_.pop_front();
            }
            more = !items_.empty();
        }
        not_full_.notify_all();
        return more;
    }

    // Everything waiting, oldest first.
    std::vector<ConsoleMessage> take_all() {
        std::vector<ConsoleMessage> out;
        take(out, static_cast<std::size_t>(-1));
        return out;
    }

    // The consumer has gone (the window closed, or a newer job took over the console):
    // producers never wait again, so a worker still finishing can't hang on a full queue,
    // and what they post is dropped, since nobody will read it.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        not_full_.notify_all();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

  private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable not_full_;
    std::deque<ConsoleMessage> items_;
    bool closed_ = false;
};

}  // namespace qvr
