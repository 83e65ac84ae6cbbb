#pragma once
// What qvr-scan's exit status says, for a scheduler or a fleet tool to act on.

#include "scan/scan_job.h"

namespace qvr::cli {

enum ExitStatus : int {
    kCompleteClean = 0,       // every target scanned, no threat
    kCompleteThreats = 1,     // every target scanned, threats found
    kIncomplete = 2,          // a target failed, scanner errors, rules that did not compile
    kStopped = 3,             // Ctrl+C, SIGTERM, the console closed: reports marked stopped
    kUsage = 64,              // bad command line or choices; nothing was scanned
    kReportsNotWritten = 74,  // the report folder can't be made, or a report not written
};

// The status of a finished job. `missing_target`: a target given did not exist, which the
// scan can't have covered whatever the scanner said of it.
int exit_status_of(const JobResult& result, bool missing_target);

}  // namespace qvr::cli
