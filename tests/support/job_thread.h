#pragma once
// A scan job run on its worker thread for a test: what it posts is collected as the test
// asks, and on the way out the job is stopped (when it has not ended) and its worker joined,
// whatever the test did.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "deadline.h"
#include "scan/job_session.h"
#include "scan/scan_job.h"

namespace qvr::test {

class JobThread {
  public:
    // Starts the job of `state` over `cfg`.
    JobThread(std::shared_ptr<JobState> state, ScanConfig cfg) {
        session_.start(std::move(state), std::move(cfg));
    }
    ~JobThread() {
        if (joined_) return;
        if (session_.phase() != JobPhase::done) stop();
        join();
    }
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    JobState& state() { return session_.state(); }
    // Everything collected so far, in the order posted.
    std::vector<ConsoleMessage>& messages() { return got_; }
    // The done marker has been collected.
    bool done() const { return session_.done(); }

    // Collects until `stop_when(messages())` holds or the done marker has come; false, and
    // the test fails, when kPrompt passes first.
    template <class Pred>
    bool collect_until(Pred stop_when) {
        const bool in_time = within_prompt([&] {
            take();
            return stop_when(got_) || session_.done();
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

    void stop() { session_.stop(); }
    // As the window's closing does: the job is ended and nobody reads its queue any more.
    void close() {
        session_.close();
        closed_ = true;
    }

    // Waits for the worker, collecting what it still posts; false, and the test fails, when
    // it has not ended within kPrompt. A worker that hangs is then stopped, its child killed,
    // and let go if even that does not end it, so that the test itself ends.
    bool join() {
        if (joined_) return true;
        const auto ended = [&] {
            // Read first: once it is done, the done marker is in the queue for take().
            const bool done = session_.phase() == JobPhase::done;
            take();
            return done;
        };
        const bool in_time = within_prompt(ended);
        if (!in_time) {
            ADD_FAILURE() << "the job never ended; so far " << got_.size() << " messages";
            stop();
            {
                std::lock_guard lock(state().process_lock);
                if (state().process) state().process->kill();
            }
            if (!within_prompt(ended)) {
                session_.let_go();
                joined_ = true;
                return false;
            }
        }
        session_.join();
        joined_ = true;
        return in_time;
    }

  private:
    // Waits for messages rather than polling; a closed queue has none to wait for.
    void take() {
        session_.take(got_, static_cast<std::size_t>(-1), std::chrono::milliseconds(20));
    }
    template <class Predicate>
    bool within_prompt(Predicate done) {
        if (closed_) return eventually(done);
        const auto deadline = std::chrono::steady_clock::now() + kPrompt;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
        }
        return true;
    }

    JobSession session_;
    std::vector<ConsoleMessage> got_;
    bool joined_ = false;
    bool closed_ = false;
};

}  // namespace qvr::test
