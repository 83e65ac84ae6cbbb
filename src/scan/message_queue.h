#pragma once
// Unbounded FIFO of console messages: many producers, one consumer.

#include <deque>
#include <mutex>
#include <vector>

#include "scan/scan_types.h"

namespace qvr {

class MessageQueue {
public:
    void push(ConsoleMessage message) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(message));
    }

    // Everything waiting, oldest first; the consumer takes a whole batch per pump tick.
    std::vector<ConsoleMessage> take_all() {
        std::deque<ConsoleMessage> taken;
        {
            std::lock_guard lock(mutex_);
            taken.swap(items_);
        }
        return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
    }

private:
    std::mutex mutex_;
    std::deque<ConsoleMessage> items_;
};

}  // namespace qvr
