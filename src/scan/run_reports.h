#pragma once
// A scan job's last step: the text report, the closing summary and its warnings, then the
// JSON report, from what the targets came to.

#include <chrono>
#include <string>

#include "platform/paths.h"
#include "scan/match_list.h"
#include "scan/matched_files.h"
#include "scan/message_queue.h"
#include "scan/report.h"
#include "scan/run_record.h"
#include "scan/scan_job.h"
#include "scan/scan_types.h"
#include "scan/target_outcome.h"

namespace qvr {

struct RunTimes {
    std::chrono::system_clock::time_point started;   // just before the first target
    std::chrono::system_clock::time_point finished;  // after the last one
    std::chrono::nanoseconds duration{};             // monotonic, between the two
};

// What the scan leaves for its reports.
struct RunEnd {
    scan_outcome outcome;
    FilesScanned files;         // the targets' files, summed
    MatchList matches;          // every match of the run, in the order found
    MatchedFiles threat_files;  // the files of those threats, read after each target
    bool strings_shown = true;  // the matched strings were asked for
    RunRecord record;           // the run's identity: host, user, scanner, rules
    RunTimes times;
};

// Writes the text report into the report folder, posts the closing summary (and after it
// the stop and INCOMPLETE lines where they apply), then writes the JSON report beside the
// text report, whose failure is told in a warning line of its own. Fills in `result`.
// Throws when the text report can't be written: the job's failure.
void write_run_reports(const ScanConfig& cfg, RunEnd run, MessageQueue& queue, JobResult& result,
                       PathStyle style);

}  // namespace qvr
