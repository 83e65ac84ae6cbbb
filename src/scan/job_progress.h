#pragma once
// How far the running job has got, for a front-end to show while nothing else moves: the
// rules' compile and how long it has taken, the running target and the files its scanner has
// told of (one record a file on its machine channel) against those the job's walk found.
// Read by polling: a flood of scanned files costs the message queue nothing, and each
// front-end redraws at its own pace.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace qvr {

enum class ProgressPhase { starting, compiling, scanning, reporting };

struct ProgressSnapshot {
    ProgressPhase phase = ProgressPhase::starting;
    std::chrono::steady_clock::duration in_phase{};  // since the phase began
    std::size_t target = 0;                          // the running one, from 1
    bool files_told = false;  // the scanner tells each file it scans (machine channel)
    std::uint64_t files_scanned = 0;
    std::optional<std::uint64_t> files_found;  // once the target's walk has ended
};

class JobProgress {
  public:
    using Clock = std::chrono::steady_clock;

    void compiling(Clock::time_point now = Clock::now());
    void target_begun(std::size_t target, bool files_told, Clock::time_point now = Clock::now());
    // One file scanned by the running target's scanner: called for every record, so cheap.
    void file_scanned() noexcept { files_scanned_.fetch_add(1, std::memory_order_relaxed); }
    void walk_ended(std::uint64_t files_found);
    void reporting(Clock::time_point now = Clock::now());

    ProgressSnapshot snapshot(Clock::time_point now = Clock::now()) const;

  private:
    void begin(ProgressPhase phase, Clock::time_point now);

    mutable std::mutex mutex_;  // guards all but the file count
    ProgressPhase phase_ = ProgressPhase::starting;
    Clock::time_point phase_start_{};
    std::size_t target_ = 0;
    bool files_told_ = false;
    std::optional<std::uint64_t> files_found_;
    std::atomic<std::uint64_t> files_scanned_{0};
};

// The running target's files: "files 1,234 of 7,725" once its walk has ended (never fewer
// found than scanned), "1,234 files" before; empty when the scanner does not tell its files.
std::string files_progress_text(const ProgressSnapshot& progress);

// The compile's line while it lasts: "Compiling Rules........... 0:00:05".
std::string compile_elapsed_line(std::chrono::steady_clock::duration elapsed);

}  // namespace qvr
