#pragma once
// One scan job as a front-end holds it (the window, qvr-scan, a test, a benchmark): its job
// state and its worker thread, started, stopped, closed and read in one place.
//
//   JobSession session;
//   session.start(std::make_shared<JobState>(), cfg);
//   std::vector<ConsoleMessage> batch;
//   while (!session.done()) session.take(batch, 1024, std::chrono::seconds(1));
//   session.join();  // then session.result()

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "scan/scan_job.h"
#include "scan/scan_types.h"
#include "scan/scan_worker.h"

namespace qvr {

class JobSession {
  public:
    // An idle session: a job state that never runs, until the first start().
    JobSession();
    // The queue's notifier cleared and the queue closed, so the worker never waits for a
    // consumer that has gone; then the worker is joined, unless it was let go.
    ~JobSession();
    JobSession(const JobSession&) = delete;
    JobSession& operator=(const JobSession&) = delete;

    // Runs the job of `state` over `cfg` on a worker thread of its own: is_running is set
    // first. The session's job before it is let go by the front-end: nobody reads its queue
    // any more, and the new worker begins once the old one has ended (a stopped job may
    // still write its reports), without the caller waiting. Throws std::system_error when no
    // thread can be started; `state` is then the session's, not running.
    void start(std::shared_ptr<JobState> state, ScanConfig cfg,
               const ScanWorker::Launcher& launch = ScanWorker::plain_launch,
               ScanWorker::Body body = nullptr);

    // Called when messages begin to wait in the queue (see MessageQueue::set_notify), for
    // this job and every later one; an empty function clears it.
    void set_notify(std::function<void()> notify);

    // Stop: the job starts no further target and its child is killed; says so in the
    // console when the job was running until now.
    void stop();
    // The front-end goes: the job is ended as by Stop, silently, and its queue is read no
    // more. Never throws.
    void close() noexcept;

    // Moves up to `max` waiting messages to the end of `out`, first waiting up to `timeout`
    // when none is there; true when more are still waiting.
    bool take(std::vector<ConsoleMessage>& out, std::size_t max,
              std::chrono::milliseconds timeout = std::chrono::milliseconds::zero());
    // The done marker has been taken: the job has said all it will. Not always a batch's
    // last message: a Stop racing the job's end may post after it.
    bool done() const { return done_; }
    // What the job came to; complete once done().
    const JobResult& result() const { return state_->result; }

    JobState& state() { return *state_; }
    const std::shared_ptr<JobState>& shared_state() const { return state_; }
    JobPhase phase() const { return state_->phase; }

    // Waits for the worker (of the job started last, and so of all before it).
    void join();
    // For the program's end only: the worker is no longer waited for and ends with the
    // process (it holds its job state itself).
    void let_go();

  private:
    std::shared_ptr<JobState> state_;
    std::shared_ptr<ScanWorker> worker_;
    std::function<void()> notify_;
    bool done_ = false;
};

}  // namespace qvr
