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
#include "scan/live_evidence.h"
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

// Where a job is in its life. Only the worker moves it, and only forward.
enum class JobPhase {
    scanning,         // from Start: the version, the rule digests, the compile, the targets
    writing_reports,  // the target loop is left: no scanner is left, only the reports
    done,             // the done marker is posted: both reports are on disk, no child is left
};

// State shared by the UI thread and one job's worker. Each job gets its own, owned by a
// shared pointer, so a worker still finishing after Stop or after the window closed
// never touches freed memory nor another job's flag, child or console.
//
// One job, in order:
//   Start        is_running = true, then the worker's thread starts      phase scanning
//   worker       before each target it reads is_running; each child it starts is stored in
//                `process` and, for the child's life, a stop callback of its own kills
//                `process` under `process_lock` (a Stop that came first kills it at once)
//   Stop, close  is_running = false and `stop` requested: the callback kills the child, the
//                worker finishes that target's lines and begins no other
//   worker       leaves the target loop                                  phase writing_reports
//                writes the reports and the summary (or posts its failure), clears
//                `process` and is_running, posts the done marker         phase done
struct JobState {
    JobState() = default;
    // A queue of another size than the usual: a test stops the worker at a known message.
    explicit JobState(std::size_t queue_capacity) : queue(queue_capacity) {}

    // Whether the job is to go on (see above). It does not say whether the worker is still
    // alive: a stopped worker still finishes its target and writes the reports (`phase`).
    std::atomic<bool> is_running{false};
    // Requested by Stop and by closing. Ends whatever the worker waits for: its child (the
    // stop callback), the start-up work (rule digests) and the file count.
    std::stop_source stop;
    std::mutex process_lock;                // guards `process` only, held briefly
    std::shared_ptr<ChildProcess> process;  // the child started last, or none: what Stop kills
    MessageQueue queue;
    std::atomic<JobPhase> phase{JobPhase::scanning};
    // How many targets the worker has begun: the one running is number `targets_started`.
    std::atomic<std::size_t> targets_started{0};
    // The compile's time and the running target's files, for a front-end to poll.
    JobProgress progress;
    // Where the front end reads and writes its settings: a match in them is no threat.
    // Set before the job starts.
    std::vector<std::string> settings_files;
    // Whether the reports show the strings that matched (qvr-scan --no-strings: not). Set
    // before the job starts.
    bool with_strings = true;
    // Filled in by the worker; see JobResult.
    JobResult result;
    // What the job learns of each hit as it goes, for the window to show meanwhile.
    std::shared_ptr<LiveEvidence> evidence = std::make_shared<LiveEvidence>();
};

// Body of the worker thread (see the implementation for the message order). Never throws:
// a failure becomes one warning message, and the done marker always comes last.
void run_scan_job(std::shared_ptr<JobState> state, ScanConfig cfg,
                  PathStyle style = native_path_style()) noexcept;

// Stop from the UI thread: clears is_running and requests the job's stop, whose callback kills
// the child under the lock; posts "[!] Scan aborted by user." when the job was running until
// then and had not begun its reports.
void stop_scan_job(JobState& state);

// Window closing: the same as Stop, posting nothing.
// Never throws: the window goes either way, and a child that can't be killed is left alone.
void end_scan_job_on_close(JobState& state) noexcept;

}  // namespace qvr
