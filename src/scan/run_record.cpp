/*
 * Turns the outcome of a scan into the plain values of a run record: one status for the run, one
 * record per target asked for, and the matches that were not counted. Targets are paired with
 * outcomes by index, so the outcomes must be in the order of the targets; those past the last
 * outcome were never begun.
 */
#include "scan/run_record.h"

namespace qvr {

namespace {

TargetRecord target_record(const target_outcome& begun) {
    TargetRecord record;
    record.path = begun.target;
    // The first condition that holds wins, so a target that was cut short and also failed is
    // recorded as stopped.
    if (begun.cut_short) {
        record.status = TargetStatus::stopped;
    } else if (begun.missing) {
        record.status = TargetStatus::missing;
    } else if (begun.failed) {
        record.status = TargetStatus::failed;
    } else if (begun.time_budget_ran_out) {
        record.status = TargetStatus::timed_out;
    } else {
        record.status = TargetStatus::scanned;
    }
    // A code only when the scanner ended by itself; a signal or our kill has none.
    if (begun.exit.kind == ExitStatus::Kind::exited && !begun.exit.killed &&
        begun.start_error.empty())
        record.exit_code = begun.exit.code;
    record.lines = begun.lines_count;
    // A lower bound is no count: the file count of a target cut short is unknown.
    if (!begun.files.at_least) record.files_scanned = begun.files.count;
    record.matches = begun.match_count;
    if (!begun.unfinished_line.empty()) record.unfinished_line = begun.unfinished_line;
    if (begun.leftover_kept_writing) record.leftover_lines = begun.leftover_lines;
    record.first_match = begun.first_match;
    // One past the last match: with first_match 5 and 3 matches the range is 5 to 7 and end_match
    // is 8. Without matches both ends are equal.
    record.end_match = begun.first_match + begun.match_count;
    record.errors = begun.error_count;
    if (!begun.first_error.empty()) record.first_error = begun.first_error;
    // Comes second on purpose: a start error replaces an error line recorded just above.
    if (!begun.start_error.empty()) record.first_error = begun.start_error;
    return record;
}

}  // namespace

RunStatus run_status(const scan_outcome& outcome) {
    // A stop outranks incompleteness, so a stopped run is never recorded as incomplete.
    if (outcome.stopped) return RunStatus::stopped;
    return outcome.incomplete() ? RunStatus::incomplete : RunStatus::completed;
}

std::vector<TargetRecord> target_records(const std::vector<std::string>& targets,
                                         const scan_outcome& outcome) {
    std::vector<TargetRecord> records;
    records.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (i < outcome.targets.size()) {
            records.push_back(target_record(outcome.targets[i]));
        } else {
            TargetRecord waiting;
            waiting.path = targets[i];
            // Zero is a known count here, unlike the count left unset for a target cut short. The
            // status stays at the default of TargetRecord.
            waiting.files_scanned = 0;
            records.push_back(std::move(waiting));
        }
    }
    return records;
}

// Adds to what the record already holds, so a second call with the same outcome would count
// everything twice.
void record_not_counted(RunRecord& record, const scan_outcome& outcome) {
    for (const target_outcome& t : outcome.targets) {
        // The total comes from the target's own counter, not from the length of the list copied
        // below.
        record.not_counted_total += t.own_matches.total;
        for (const NotCountedMatch& m : t.not_counted) record.not_counted.push_back({m, t.target});
    }
}

}  // namespace qvr
