#include "scan/run_record.h"

namespace qvr {

RunStatus run_status(bool stopped_by_user, const std::vector<TargetRecord>& targets) {
    if (stopped_by_user) return RunStatus::stopped;
    for (const TargetRecord& t : targets) {
        if (t.status == TargetStatus::failed || t.errors > 0) return RunStatus::incomplete;
    }
    return RunStatus::completed;
}

}  // namespace qvr
