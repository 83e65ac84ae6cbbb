#include "cli/exit_status.h"

namespace qvr::cli {

int exit_status_of(const JobResult& result, bool missing_target) {
    // Most urgent first: nothing to collect, then a scan cut short, then one with gaps.
    if (result.reports_failed) return kReportsNotWritten;
    if (result.status == RunStatus::stopped) return kStopped;
    if (!result.failure.empty() || result.status == RunStatus::incomplete || missing_target)
        return kIncomplete;
    return result.threats > 0 ? kCompleteThreats : kCompleteClean;
}

}  // namespace qvr::cli
