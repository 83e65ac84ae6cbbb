/*
 * Turns what a finished scan left behind into its two reports and the closing console lines. The
 * text report comes first, because the summary names its path and the JSON report is placed from
 * it; if writing it throws, none of the later steps run. The run's record is then completed from
 * the outcome and takes over the match and file lists by move. A failed JSON report only posts a
 * warning and sets a flag in the result.
 */
#include "scan/run_reports.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/local_time.h"
#include "scan/evidence_report.h"
#include "scan/json_report.h"
#include "scan/option_outcomes.h"
#include "scan/outcome_messages.h"

namespace qvr {

namespace {

// The compiler's warning reports, one per "warning[<code>]: ..." header with its lines.
std::vector<RuleWarning> split_warnings(const capped_lines& lines) {
    std::vector<RuleWarning> warnings;
    for (const std::string& line : lines.lines) {
        // A line before the first header belongs to no report and is dropped; a later one joins
        // the latest report.
        if (line.starts_with("warning[")) {
            const std::size_t close = line.find(']');
            // The code starts after the 8 characters of "warning[": in "warning[slow_pattern]:
            // ..." the bracket is at 20, so 12 characters are taken. Without a closing bracket the
            // code is empty and the text is kept.
            warnings.push_back({line.substr(8, close == std::string::npos ? 0 : close - 8), line});
        } else if (!warnings.empty()) {
            (warnings.back().text += '\n') += line;
        }
    }
    return warnings;
}

// Sums the targets begun; those never reached have no entry and add nothing.
std::uint64_t excluded_files(const scan_outcome& outcome) {
    std::uint64_t n = 0;
    for (const target_outcome& t : outcome.targets) n += t.files_excluded;
    return n;
}

std::uint64_t skipped_files(const scan_outcome& outcome) {
    std::uint64_t n = 0;
    for (const target_outcome& t : outcome.targets) n += t.files_skipped;
    return n;
}

std::string file_name_of(const std::string& path, PathStyle style) {
    // A backslash separates folders only in the Windows style; otherwise it is part of the name,
    // so "a\b.txt" stays whole.
    const std::size_t cut =
        style == PathStyle::windows ? path.find_last_of("\\/") : path.rfind('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Drops the message when the push throws: write_json calls this from its handlers, and an
// exception leaving that noexcept function would end the program.
void post_quietly(MessageQueue& queue, MessageTag tag, std::string text) noexcept {
    try {
        queue.push({tag, std::move(text)});
    } catch (...) {
    }
}

// The JSON report beside the text report; its failure is told in a line of its own and
// never hides the summary, nor turns the job into a failed one. The path written, or
// empty.
std::string write_json(RunRecord record, const std::string& report_file, MessageQueue& queue,
                       PathStyle style) noexcept {
    try {
        record.report_text = file_name_of(report_file, style);
        return write_json_report(report_file, record, style);
    } catch (const std::exception& e) {
        post_quietly(queue, MessageTag::warning,
                     std::string("[!] JSON report not written: ") + e.what());
    } catch (...) {
        post_quietly(queue, MessageTag::warning, "[!] JSON report not written: unknown failure");
    }
    // The empty path is how write_run_reports learns of the failure.
    return {};
}

// The text report, written as it is composed: a flood's report is never held whole. The
// report keeps its own lines; the evidence of its threats, what was not scanned, the rule
// warnings and the matches that are no threats follow them. The path written.
std::string write_text(const ScanConfig& cfg, const RunEnd& run, const std::string& duration,
                       PathStyle style) {
    const scan_outcome& outcome = run.outcome;
    // Composed up front, in the order they appear in the file; an empty one is left out along with
    // its blank-line separator.
    const std::string end_sections[] = {
        compose_incomplete_section(outcome), compose_skipped_rules_section(outcome.skipped_rules),
        compose_unlisted_rules_section(run.record.rules_unlisted_folders),
        compose_rule_warnings_section(outcome), compose_own_matches_section(outcome)};
    return write_report(
        cfg.output_dir, file_timestamp(run.times.finished),
        [&](TextSink& out) {
            compose_report(
                out, cfg.targets.size(), run.files, run.matches, duration, outcome.incomplete(),
                run.threat_files.count(),
                option_header_lines(cfg.options, excluded_files(outcome), skipped_files(outcome)));
            compose_evidence_section(out, run.matches, run.threat_files, run.strings_shown);
            for (const std::string& section : end_sections)
                if (!section.empty()) out << "\n\n" << section;
        },
        style);
}

// The JSON report's record of the run, from its identity and what the targets came to.
void complete_record(RunRecord& record, const ScanConfig& cfg, const RunEnd& run) {
    const scan_outcome& outcome = run.outcome;
    record.started = local_iso8601(run.times.started);
    record.finished = local_iso8601(run.times.finished);
    record.duration = run.times.duration;
    record.status = run_status(outcome);
    record.targets = target_records(cfg.targets, outcome);
    record_not_counted(record, outcome);
    // A count that is only a lower bound is left unset rather than given as exact.
    if (!run.files.at_least) record.files_scanned = run.files.count;
    if (outcome.compile && outcome.compile->failed)
        record.rules_compile_error = joined_lines(outcome.compile->error_lines);
    if (const capped_lines* warnings = run_rule_warnings(outcome))
        record.rule_warnings = split_warnings(*warnings);
    record.options = cfg.options;
    record.skipped_rules = outcome.skipped_rules;
    // Testing the options, not the counts, keeps "set, but nothing left out" (0) apart from "not
    // set" (none).
    const bool excluding = !cfg.options.exclusions.empty();
    const bool skipping = cfg.options.skip_larger.has_value();
    if (excluding) record.files_excluded = excluded_files(outcome);
    if (skipping) record.files_skipped = skipped_files(outcome);
    // The outcome holds only the targets begun, the record every configured one, both in the same
    // order. With 5 configured and a stop in the third, indexes 0 to 2 are filled and the last two
    // keep none.
    for (std::size_t i = 0; i < outcome.targets.size() && i < record.targets.size(); ++i) {
        if (excluding) record.targets[i].files_excluded = outcome.targets[i].files_excluded;
        if (skipping) record.targets[i].files_skipped = outcome.targets[i].files_skipped;
    }
}

}  // namespace

void write_run_reports(const ScanConfig& cfg, RunEnd run, MessageQueue& queue, JobResult& result,
                       PathStyle style) {
    const scan_outcome& outcome = run.outcome;
    const std::string duration = format_duration(run.times.duration);
    const std::string report_file = write_text(cfg, run, duration, style);
    queue.push({MessageTag::header, compose_final_summary(run.files, run.matches.size(), duration,
                                                          report_file, run.threat_files.count())});
    if (outcome.stopped) queue.push({MessageTag::warning, stop_message(outcome)});
    if (outcome.incomplete()) queue.push({MessageTag::warning, std::string(INCOMPLETE_MESSAGE)});

    // Must follow write_text, which reads the unlisted folders from run.record; complete_record
    // uses only the other parts of `run`.
    RunRecord record = std::move(run.record);
    complete_record(record, cfg, run);
    result.status = record.status;
    // Counted before the matches are moved into the record below.
    result.threats = run.matches.size();
    result.text_report = report_file;
    record.matches = std::move(run.matches);
    record.files = std::move(run.threat_files);
    record.strings_shown = run.strings_shown;
    result.json_report = write_json(std::move(record), report_file, queue, style);
    if (result.json_report.empty()) result.reports_failed = true;
}

}  // namespace qvr
