#include "scan/job_session.h"

#include <algorithm>
#include <utility>

namespace qvr {

JobSession::JobSession() : state_(std::make_shared<JobState>()) {}

JobSession::~JobSession() {
    state_->queue.set_notify({});
    state_->queue.close();
}

void JobSession::start(std::shared_ptr<JobState> state, ScanConfig cfg,
                       const ScanWorker::Launcher& launch, ScanWorker::Body body) {
    // A job state of its own: a stopped worker still finishing keeps the old one and can
    // neither clear this job's flag nor reach this job's console.
    state_->queue.set_notify({});
    state_->queue.close();
    state->queue.set_notify(notify_);
    // A stop that came before the start (a Ctrl+C as qvr-scan begins) makes a job stopped
    // before anything was begun.
    state->is_running = !state->stop.stop_requested();
    state_ = std::move(state);
    done_ = false;
    try {
        worker_ = std::make_shared<ScanWorker>(state_, std::move(cfg), worker_, launch, body);
    } catch (...) {
        state_->is_running = false;
        throw;
    }
}

void JobSession::set_notify(std::function<void()> notify) {
    notify_ = std::move(notify);
    state_->queue.set_notify(notify_);
}

void JobSession::stop() {
    stop_scan_job(*state_);
}

void JobSession::close() noexcept {
    end_scan_job_on_close(*state_);
    try {
        state_->queue.set_notify({});
    } catch (...) {
    }
    state_->queue.close();
}

bool JobSession::take(std::vector<ConsoleMessage>& out, std::size_t max,
                      std::chrono::milliseconds timeout) {
    const std::size_t from = out.size();
    const bool more = state_->queue.take_for(out, max, timeout);
    done_ = done_ || std::any_of(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                                 [](const ConsoleMessage& m) { return m.done; });
    return more;
}

void JobSession::join() {
    if (worker_) worker_->join();
}

void JobSession::let_go() {
    if (worker_) worker_->let_go();
}

}  // namespace qvr
