#include "scan/job_child.h"

#include <mutex>
#include <utility>

namespace qvr {

void KillOnStop::operator()() const noexcept {
    try {
        std::lock_guard lock(job->process_lock);
        if (job->process) job->process->kill();
    } catch (...) {
        // A child that can't be killed is left alone.
    }
}

JobChild::JobChild(JobState& job, const std::vector<std::string>& argv)
    : JobChild(job, ChildProcess::start(argv)) {}

JobChild::JobChild(JobState& job, std::shared_ptr<ChildProcess> child) : child_(std::move(child)) {
    {
        std::lock_guard lock(job.process_lock);
        job.process = child_;
    }
    kill_on_stop_.emplace(job.stop.get_token(), KillOnStop{&job});
}

void JobChild::end() noexcept {
    try {
        if (child_->kill()) child_->wait();
    } catch (...) {
        // A child that can't be ended is left alone.
    }
}

}  // namespace qvr
