/*
 * Runs one job on a thread of its own that joins the previous job's worker first, so queued jobs
 * follow one another.
 */
#include "scan/scan_worker.h"

#include <utility>

namespace qvr {

std::thread ScanWorker::plain_launch(std::function<void()> work) {
    return std::thread(std::move(work));
}

ScanWorker::ScanWorker(std::shared_ptr<JobState> state, ScanConfig cfg,
                       std::shared_ptr<ScanWorker> previous, const Launcher& launch, Body body) {
    thread_ = launch([state = std::move(state), cfg = std::move(cfg),
                      previous = std::move(previous), body]() mutable {
        if (previous) {
            try {
                previous->join();
            } catch (...) {
                // Joined already, or let go: nothing left to wait for.
            }
            // Drops this thread's share of the earlier worker now, not when this job ends.
            previous.reset();
        }
        if (body) {
            body(std::move(state), std::move(cfg));
        } else {
            run_scan_job(std::move(state), std::move(cfg));
        }
    });
}

ScanWorker::~ScanWorker() {
    if (thread_.joinable()) thread_.join();
}

void ScanWorker::join() {
    if (thread_.joinable()) thread_.join();
}

void ScanWorker::let_go() {
    // A detached thread is no longer joinable, so a later join() or the destructor returns at
    // once.
    if (thread_.joinable()) thread_.detach();
}

}  // namespace qvr
