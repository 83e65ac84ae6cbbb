#pragma once
// A scan job run on its worker thread for a test: what it posts is collected as the test
// asks, and on the way out the job is stopped (when it has not ended) and its worker joined,
// whatever the test did.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deadline.h"
#include "scan/scan_job.h"
#include "scan/scan_worker.h"

namespace qvr::test {

class JobThread {
  public:
    // Starts the job of `state`, set running, over `cfg`.
    JobThread(std::shared_ptr<JobState> state, ScanConfig cfg) : state_(std::move(state)) {
        state_->is_running = true;
        worker_.emplace(state_, std::move(cfg));
    }
    ~JobThread() {
        if (!worker_) return;
        if (!state_->worker_done) stop_scan_job(*state_);
        join();
    }
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    JobState& state() { return *state_; }
    // Everything collected so far, in the order posted.
    std::vector<ConsoleMessage>& messages() { return got_; }
    // The done marker has been collected.
    bool done() const { return done_; }

    // Collects until `stop_when(messages())` holds or the done marker has come; false, and
    // the test fails, when kPrompt passes first.
    template <class Pred>
    bool collect_until(Pred stop_when) {
        const bool in_time = eventually([&] {
            take();
            return stop_when(got_) || done_;
        });
        if (!in_time) ADD_FAILURE() << "the job is too slow; so far " << got_.size() << " messages";
        return in_time;
    }
    bool collect_until_done() {
        return collect_until([](const auto&) { return false; });
    }
    // Collects until the match numbered `k` has come.
    bool collect_until_match(std::size_t k) {
        const std::string prefix = "[" + std::to_string(k) + "] ";
        return collect_until([&](const std::vector<ConsoleMessage>& so_far) {
            return std::any_of(so_far.begin(), so_far.end(), [&](const ConsoleMessage& m) {
                return m.tag == MessageTag::match && m.text.starts_with(prefix);
            });
        });
    }

    void stop() { stop_scan_job(*state_); }
    // As the window's closing does: the job is ended and nobody reads its queue any more.
    void close() {
        end_scan_job_on_close(*state_);
        state_->queue.close();
    }

    // Waits for the worker, collecting what it still posts; false, and the test fails, when
    // it has not ended within kPrompt. A worker that hangs is then stopped, its child killed,
    // and let go if even that does not end it, so that the test itself ends.
    bool join() {
        if (!worker_) return true;
        const auto ended = [&] {
            // Read first: once it is set, the done marker is in the queue for take().
            const bool done = state_->worker_done.load();
            take();
            return done;
        };
        const bool in_time = eventually(ended);
        if (!in_time) {
            ADD_FAILURE() << "the job never ended; so far " << got_.size() << " messages";
            stop();
            {
                std::lock_guard lock(state_->process_lock);
                if (state_->process) state_->process->kill();
            }
            if (!eventually(ended)) {
                worker_->let_go();
                worker_.reset();
                return false;
            }
        }
        worker_->join();
        worker_.reset();
        return in_time;
    }

  private:
    void take() {
        for (ConsoleMessage& m : state_->queue.take_all()) {
            done_ = done_ || m.done;
            got_.push_back(std::move(m));
        }
    }

    std::shared_ptr<JobState> state_;
    std::optional<ScanWorker> worker_;
    std::vector<ConsoleMessage> got_;
    bool done_ = false;
};

}  // namespace qvr::test
