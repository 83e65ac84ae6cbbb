#pragma once
// The worker side of a scan: runs the scanner per target and reports through the queue.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/paths.h"
#include "scan/job_progress.h"
#include "scan/message_queue.h"
#include "scan/run_record.h"
#include "scan/scan_types.h"

namespace qvr {

// What a job came to, for a front-end that has no console to read it from (qvr-scan's exit
// status). Written by the worker before its done marker, so it is complete and safe to read
// once the marker has been taken off the queue.
struct JobResult {
    RunStatus status = RunStatus::completed;
    std::size_t threats = 0;
    std::string text_report;  // the path written, or empty
    std::string json_report;  // the path written, or empty
    // The "[!] Execution Error: ..." that ended the job, or empty.
    std::string failure;
    // The job ended before both reports were written: the failure came while writing them.
    bool reports_failed = false;
};

// State shared by the UI thread and one job's worker. Each job gets its own, owned by a
// shared pointer, so a worker still finishing after Stop or after the window closed
// never touches freed memory nor another job's flag, child or console.
struct JobState {
    JobState() = default;
    // A queue of another size than the usual: a test stops the worker at a known message.
    explicit JobState(std::size_t queue_capacity) : queue(queue_capacity) {}

    // Whether the job is to go on: set by Start, cleared by Stop, by closing and by the job's
    // own end. The worker reads it before each target. It does not say whether the worker is
    // still alive: a stopped worker still finishes its target and writes the reports (see
    // `worker_done`).
    std::atomic<bool> is_running{false};
    // Requested by Stop and by closing. Ends whatever the worker waits for: the child it has
    // started (through a stop callback it registers for the child's life, so a Stop that came
    // before the child does end it), the start-up work (rule digests) and the file count.
    std::stop_source stop;
    std::mutex process_lock;                // guards `process` only, held briefly
    std::shared_ptr<ChildProcess> process;  // the child started last, or none
    MessageQueue queue;
    // How many targets the worker has begun: the one running is number `targets_started`.
    std::atomic<std::size_t> targets_started{0};
    // The compile's time and the running target's files, for a front-end to poll.
    JobProgress progress;
    // Set once the worker has left its target loop (all scanned, or stopped): no scanner is
    // left, only the reports and the summary are still to be written.
    std::atomic<bool> writing_reports{false};
    // Set by the worker as its last act, after the done marker: both reports are on disk
    // and no child of the job is left.
    std::atomic<bool> worker_done{false};
    // Where the front end reads and writes its settings: a match in them is no threat.
    // Set before the job starts.
    std::vector<std::string> settings_files;
    // Whether the reports show the strings that matched (qvr-scan --no-strings: not). Set
    // before the job starts.
    bool with_strings = true;
    // Filled in by the worker; see JobResult.
    JobResult result;
};

// Body of the worker thread (see the implementation for the message order). Never throws:
// a failure becomes one warning message, and the done marker always comes last.
void run_scan_job(std::shared_ptr<JobState> state, ScanConfig cfg,
                  PathStyle style = native_path_style()) noexcept;

// Stop from the UI thread: clears is_running and requests the job's stop, whose callback kills
// the child under the lock; posts "[!] Scan aborted by user." when the job was running until
// then.
void stop_scan_job(JobState& state);

// Window closing: the same as Stop, posting nothing.
// Never throws: the window goes either way, and a child that can't be killed is left alone.
void end_scan_job_on_close(JobState& state) noexcept;

}  // namespace qvr
