#pragma once
// Bounded FIFO of console messages: many producers, one consumer. A producer waits while
// the queue is full, so a scanner faster than the window is held back through its pipe
// instead of piling its output up in memory. The consumer either waits for messages
// (take with a time-out) or is told when they begin to wait (set_notify): it never polls.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "scan/scan_types.h"

namespace qvr {

class MessageQueue {
  public:
    // Enough for a few pump ticks of matches; small enough that a full queue is a few MB.
    static constexpr std::size_t DEFAULT_CAPACITY = 8192;
    // How long a waiting consumer, once woken, lets messages gather before it takes them:
    // far below what a reader notices, and at most 500 wake-ups a second in a flood.
    static constexpr std::chrono::milliseconds GATHER{2};

    explicit MessageQueue(std::size_t capacity = DEFAULT_CAPACITY) : capacity_(capacity) {}

    // Waits while the queue is full and its consumer is still there.
    void push(ConsoleMessage message) {
        std::unique_lock lock(mutex_);
        const auto room = [&] { return items_.size() < capacity_ || closed_; };
        if (!room()) {
            ++producers_waiting_;
            not_full_.wait(lock, room);
            --producers_waiting_;
        }
        add(std::move(message));
    }

    // Never waits: for the lines that must get through at once (Stop's notice, the done
    // marker). The queue may go past its capacity by these few.
    void push_now(ConsoleMessage message) {
        std::lock_guard lock(mutex_);
        add(std::move(message));
    }

    // `notify` is called whenever a message arrives in an empty queue, on the producer's
    // thread and under the queue's lock, so once it has been replaced (or cleared with an
    // empty one) it is never called again: a front-end that goes clears it first. It must
    // be quick and must not touch the queue.
    void set_notify(std::function<void()> notify) {
        std::lock_guard lock(mutex_);
        notify_ = std::move(notify);
    }

    // Moves up to `max` of the oldest messages to the end of `out`, in order; true when
    // more are still waiting.
    bool take(std::vector<ConsoleMessage>& out, std::size_t max) {
        return take_for(out, max, std::chrono::milliseconds::zero());
    }

    // The same, first waiting up to `timeout` for a message when none is there (or until
    // the queue is closed).
    bool take_for(std::vector<ConsoleMessage>& out, std::size_t max,
                  std::chrono::milliseconds timeout) {
        bool more = false;
        bool made_room = false;
        {
            std::unique_lock lock(mutex_);
            const auto any = [&] { return !items_.empty() || closed_; };
            if (timeout > std::chrono::milliseconds::zero() && !any()) {
                ++consumers_waiting_;
                // Woken by the first message of a flood, a consumer that took it alone would
                // wait again at once: a wake-up and a fight for the lock per message. A
                // moment's pause gathers a batch; the producer does not signal meanwhile,
                // the queue not being empty, and closing ends the pause.
                if (not_empty_.wait_for(lock, timeout, any) && !closed_ && items_.size() < max)
                    not_empty_.wait_for(lock, GATHER,
                                        [&] { return items_.size() >= max || closed_; });
                --consumers_waiting_;
            }
            const std::size_t n = std::min(max, items_.size());
            for (std::size_t i = 0; i < n; ++i) {
                out.push_back(std::move(items_.front()));
                items_.pop_front();
            }
            more = !items_.empty();
            made_room = n > 0 && producers_waiting_ > 0;
        }
        // Only a producer that waits is woken: a flood that never fills the queue costs no
        // wake-up calls.
        if (made_room) not_full_.notify_all();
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
        not_empty_.notify_all();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

  private:
    // Under the lock.
    void add(ConsoleMessage message) {
        if (closed_) return;
        const bool was_empty = items_.empty();
        items_.push_back(std::move(message));
        if (!was_empty) return;
        if (consumers_waiting_ > 0) not_empty_.notify_one();
        if (notify_) notify_();
    }

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable not_full_;
    std::condition_variable not_empty_;
    std::deque<ConsoleMessage> items_;
    std::function<void()> notify_;
    std::size_t producers_waiting_ = 0;
    std::size_t consumers_waiting_ = 0;
    bool closed_ = false;
};

}  // namespace qvr
