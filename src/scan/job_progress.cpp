/*
 * Keeps a job's phase and file counts and turns a copy of them into progress text. Phase changes
 * and snapshots take one mutex, while the scanned count is an atomic raised without it. A
 * front-end polls snapshot() and formats the copy with no lock held.
 */
#include "scan/job_progress.h"

#include <algorithm>

#include "scan/report.h"

namespace qvr {

// The caller holds mutex_; locking it again here would deadlock.
void JobProgress::begin(ProgressPhase phase, Clock::time_point now) {
    phase_ = phase;
    phase_start_ = now;
}

void JobProgress::compiling(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    begin(ProgressPhase::compiling, now);
}

void JobProgress::target_begun(std::size_t target, bool files_told, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    begin(ProgressPhase::scanning, now);
    target_ = target;
    files_told_ = files_told;
    files_found_.reset();
    // Under the lock, so a snapshot never pairs the new target with the last one's count.
    files_scanned_.store(0, std::memory_order_relaxed);
}

// Must follow the target's target_begun, which clears the total.
void JobProgress::walk_ended(std::uint64_t files_found) {
    std::lock_guard lock(mutex_);
    files_found_ = files_found;
}

void JobProgress::reporting(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    begin(ProgressPhase::reporting, now);
}

ProgressSnapshot JobProgress::snapshot(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    ProgressSnapshot s;
    s.phase = phase_;
    // Before the first begin, phase_start_ is still the clock's epoch, so a difference would mean
    // nothing.
    s.in_phase = phase_ == ProgressPhase::starting ? Clock::duration{} : now - phase_start_;
    s.target = target_;
    s.files_told = files_told_;
    s.files_scanned = files_scanned_.load(std::memory_order_relaxed);
    s.files_found = files_found_;
    return s;
}

std::string files_progress_text(const ProgressSnapshot& progress) {
    // A snapshot taken while reporting still carries the last target's counts, hence the phase
    // check.
    if (progress.phase != ProgressPhase::scanning || !progress.files_told) return {};
    const std::string scanned = group_digits(progress.files_scanned);
    if (!progress.files_found) return scanned + " files";
    // The walk is the job's own and may miss what the scanner takes in.
    const std::uint64_t found = std::max(*progress.files_found, progress.files_scanned);
    // With 12 scanned and 10 found: "files 12 of 12".
    return "files " + scanned + " of " + group_digits(found);
}

std::string compile_elapsed_line(std::chrono::steady_clock::duration elapsed) {
    return "Compiling Rules........... " +
           format_duration(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed));
}

}  // namespace qvr
