/*
 * Puts a bounded queue between the callers of put() and one writing thread, so a blocked write
 * holds up that thread alone. The queue, its flags and the deadline sit in a Shared block under
 * one mutex, and a single condition variable announces every change, which is why each waiter
 * rechecks its own condition and notify_all is used. Call start() before relying on put() or
 * finish() to make progress, as nothing drains the queue until then.
 */
#include "cli/output_thread.h"

#include <utility>

namespace qvr::cli {

OutputThread::OutputThread(Write write, std::size_t room)
    : shared_(std::make_shared<Shared>()), write_(std::move(write)), room_(room) {}

void OutputThread::start() {
    if (thread_.joinable()) return;
    // Captures copies, not this: after a detach the thread still uses both.
    thread_ = std::thread([shared = shared_, write = write_] { run(shared, write); });
}

OutputThread::~OutputThread() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closing = true;
    }
    shared_->changed.notify_all();
    // A thread stuck in a write keeps its own share of the state and is left to the
    // program's end.
    if (finish()) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

void OutputThread::run(const std::shared_ptr<Shared>& shared, const Write& write) {
    bool broken = false;
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return !shared->texts.empty() || shared->closing; });
        // Reached with no text only when closing, so what is queued gets written before the thread
        // ends.
        if (shared->texts.empty()) return;
        std::string text = std::move(shared->texts.front());
        shared->texts.pop_front();
        shared->waiting_bytes -= text.size();
        shared->writing = true;
        // Unlocked during the write, so put() and let_go() aren't held up by a slow reader;
        // writing tells idle() that a text is still under way.
        lock.unlock();
        if (!broken) broken = !write(text);
        lock.lock();
        shared->writing = false;
        shared->changed.notify_all();
    }
}

void OutputThread::put(std::string text) {
    if (text.empty()) return;
    std::unique_lock lock(shared_->mutex);
    // Looks at what already waits, not at the new text, so one longer than the whole room is still
    // accepted.
    const auto has_room = [&] { return shared_->waiting_bytes < room_; };
    while (!has_room()) {
        if (shared_->give_up_at) {
            if (shared_->changed.wait_until(lock, *shared_->give_up_at, has_room)) break;
            ++shared_->dropped;
            return;
        }
        shared_->changed.wait(lock, [&] { return has_room() || shared_->give_up_at; });
    }
    shared_->waiting_bytes += text.size();
    shared_->texts.push_back(std::move(text));
    shared_->changed.notify_all();
}

void OutputThread::let_go(std::chrono::milliseconds grace) {
    {
        std::lock_guard lock(shared_->mutex);
        // The first call fixes the deadline; a repeated stop does not extend it.
        if (!shared_->give_up_at) shared_->give_up_at = std::chrono::steady_clock::now() + grace;
    }
    shared_->changed.notify_all();
}

bool OutputThread::finish() {
    std::unique_lock lock(shared_->mutex);
    for (;;) {
        if (idle()) return true;
        if (shared_->give_up_at) {
            return shared_->changed.wait_until(lock, *shared_->give_up_at, [&] { return idle(); });
        }
        // Also wakes when let_go() sets a deadline, and the loop then goes round to the timed
        // wait.
        shared_->changed.wait(lock, [&] { return idle() || shared_->give_up_at; });
    }
}

std::uint64_t OutputThread::dropped() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->dropped;
}

}  // namespace qvr::cli
