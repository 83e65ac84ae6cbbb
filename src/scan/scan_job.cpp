#include "scan/scan_job.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/identity.h"
#include "platform/local_time.h"
#include "scan/json_report.h"
#include "scan/line_classifier.h"
#include "scan/line_splitter.h"
#include "scan/match_list.h"
#include "scan/outcome_messages.h"
#include "scan/report.h"
#include "scan/rule_files.h"
#include "scan/run_record.h"
#include "scan/scanner_version.h"
#include "scan/target_outcome.h"

// Console messages of one job, in order:
//   info     "\nLoading Rules............. OK"
//   info     "Targets................... <n>"
//   per target, while is_running holds:
//     header   "\n-----------------------------------"
//     header   "Scanning <target>\n"
//     match    "[<k>] <file>\n    Rule : <rule>"       for each match, k counted over the job
//     notice   "Progress................. 100%"
//     info     "Files.................... <lines, grouped>"
//     match|notice "Matches.................. <matches of the target>"
//     warning  why the scanner failed on it, or its first error; rule warnings once a job
//   header   the final summary, after the report has been written
//   warning  "[!] Stopped by the user: ..." when Stop or closing cut the job short
//   warning  "[!] This scan is INCOMPLETE: ..." when something was not scanned
//   warning  "[!] JSON report not written: <path>: <reason>"   only when that failed
// or, at the first failure after the opening lines,
//   warning  "[!] Execution Error: <reason>"
// and always last the done marker.

namespace qvr {

namespace {

constexpr std::size_t READ_BLOCK = 64 * 1024;

// "[<k>] <file>\n    Rule : <rule>", built in one allocation: it is made once per match.
std::string match_message(std::size_t k, const threat_info& threat) {
    const std::string number = std::to_string(k);
    constexpr std::string_view rule_label = "\n    Rule : ";
    std::string text;
    text.reserve(number.size() + 3 + threat.file.size() + rule_label.size() + threat.rule.size());
    text.append("[").append(number).append("] ").append(threat.file);
    text.append(rule_label).append(threat.rule);
    return text;
}

class ScanRun {
  public:
    ScanRun(JobState& job, const ScanConfig& cfg, PathStyle style)
        : job_(job), cfg_(cfg), style_(style) {}

    void post_opening() {
        post(MessageTag::info, "\nLoading Rules............. OK");
        post(MessageTag::info, "Targets................... " + std::to_string(cfg_.targets.size()));
    }

    // The guarded region: the target loop, the report and the final summary.
    void scan_and_report() {
        RunRecord record = identify_run();
        std::uint64_t global_total_files = 0;
        MatchList all_threats_found;
        scan_outcome outcome;
        outcome.target_count = cfg_.targets.size();
        const auto started_at = std::chrono::system_clock::now();
        // Monotonic, so a wall-clock change during the scan can't distort the duration.
        const auto overall_start = std::chrono::steady_clock::now();

        for (const std::string& target : cfg_.targets) {
            if (!job_.is_running) {
                outcome.stopped = true;  // this target and those after it never begun
                break;
            }
            ++job_.targets_started;
            post(MessageTag::header, std::string("\n").append(35, '-'));
            post(MessageTag::header, "Scanning " + target + "\n");

            start_child(target);

            target_outcome& current = outcome.targets.emplace_back();
            current.target = target;
            DiagnosticSorter sorter(current);
            std::uint64_t target_files_count = 0;
            std::size_t target_match_count = 0;
            bool may_record = true;
            auto on_line = [&](std::string_view line) {
                LineClass result = classify_line(line);
                if (result.kind == LineKind::Blank) return;
                ++target_files_count;
                const bool outside_blocks = sorter.add(line, result.kind);
                if (result.kind != LineKind::Match || !outside_blocks || !may_record) return;
                all_threats_found.push_back(result.threat);
                ++target_match_count;
                const threat_info& threat = result.threat;
                job_.queue.push({MessageTag::match, match_message(all_threats_found.size(), threat),
                                 false, threat.file.size()});
            };
            // Lines are classified as they complete; only an unfinished line is kept.
            LineSplitter splitter;
            std::vector<char> block(READ_BLOCK);
            while (const std::size_t got = child_->read(block.data(), block.size())) {
                splitter.feed(std::string_view(block.data(), got), on_line);
            }
            child_->close_output();
            current.exit = child_->wait();
            child_.reset();
            current.cut_short = current.exit.killed;
            current.failed = !current.exit.success() && !current.exit.killed;
            if (current.cut_short) outcome.stopped = true;
            // A child we killed was cut off mid-write: its unfinished last line is counted
            // but never recorded, since its path may be cut short.
            may_record = !current.cut_short;
            splitter.finish(on_line);
            current.files_count = target_files_count;
            current.match_count = target_match_count;

            global_total_files += target_files_count;
            post(MessageTag::notice, "Progress................. 100%");
            post(MessageTag::info, "Files.................... " + group_digits(target_files_count));
            post(target_match_count > 0 ? MessageTag::match : MessageTag::notice,
                 "Matches.................. " + std::to_string(target_match_count));
            post_diagnostics(current);
        }

        job_.writing_reports = true;
        const auto overall_duration = std::chrono::steady_clock::now() - overall_start;
        const auto finished_at = std::chrono::system_clock::now();
        const std::string duration_text =
            format_duration(std::chrono::duration_cast<std::chrono::nanoseconds>(overall_duration));
        const std::string timestamp = file_timestamp(finished_at);
        // Written as it is composed: a flood's report is never held whole.
        const std::string incomplete_section = compose_incomplete_section(outcome);
        const std::string report_file = write_report(
            cfg_.output_dir, timestamp,
            [&](TextSink& out) {
                compose_report(out, cfg_.targets.size(), global_total_files, all_threats_found,
                               duration_text);
                // The report keeps its own lines; what was not scanned follows them.
                if (!incomplete_section.empty()) out << "\n\n" << incomplete_section;
            },
            style_);
        post(MessageTag::header, compose_final_summary(global_total_files, all_threats_found.size(),
                                                       duration_text, report_file));
        if (outcome.stopped) post(MessageTag::warning, stop_message(outcome));
        if (outcome.incomplete()) post(MessageTag::warning, std::string(INCOMPLETE_MESSAGE));

        record.started = local_iso8601(started_at);
        record.finished = local_iso8601(finished_at);
        record.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(overall_duration);
        record.status = run_status(outcome);
        record.targets = target_records(cfg_.targets, outcome);
        record.matches = std::move(all_threats_found);
        write_json(std::move(record), report_file);
    }

    // A failed job must not leave its scanner running behind it.
    void end_child() noexcept {
        if (!child_) return;
        try {
            if (child_->kill()) child_->wait();
        } catch (...) {
            // A child that can't be ended is left alone.
        }
        child_.reset();
    }

    // Waits while the queue is full: the scanner is then held back through its pipe.
    void post(MessageTag tag, std::string text) { job_.queue.push({tag, std::move(text)}); }

  private:
    // What the JSON report says of the run beyond its targets: host, user, the scanner's
    // version and the rule files with their digests. Asked before the first target, so the
    // digests are those of the rules the scan compiles.
    RunRecord identify_run() {
        RunRecord record;
        record.host = host_name();
        record.user = user_name();
        record.scanner_path = normalize_path(cfg_.yr_path, style_);
        if (job_.is_running) {
            record.scanner_version = ask_scanner_version(
                record.scanner_path, SCANNER_VERSION_LIMIT,
                [this](const std::shared_ptr<ChildProcess>& child) { hold_child(child); });
            // The version child is done: a Stop from now on must not find it.
            std::lock_guard lock(job_.process_lock);
            job_.process.reset();
        }
        record.rules_path = cfg_.yara_path;
        record.rule_files = list_rule_files(cfg_.yara_path, style_);
        return record;
    }

    // The JSON report beside the text report; its failure is told in a line of its own and
    // never hides the summary, nor turns the job into a failed one.
    void write_json(RunRecord record, const std::string& report_file) noexcept {
        try {
            record.report_text = file_name_of(report_file);
            write_json_report(report_file, record, style_);
        } catch (const std::exception& e) {
            post_quietly(MessageTag::warning,
                         std::string("[!] JSON report not written: ") + e.what());
        } catch (...) {
            post_quietly(MessageTag::warning, "[!] JSON report not written: unknown failure");
        }
    }

    void post_quietly(MessageTag tag, std::string text) noexcept {
        try {
            post(tag, std::move(text));
        } catch (...) {
        }
    }

    std::string file_name_of(const std::string& path) const {
        const std::size_t cut =
            style_ == PathStyle::windows ? path.find_last_of("\\/") : path.rfind('/');
        return cut == std::string::npos ? path : path.substr(cut + 1);
    }

    // Stores `child` as the job's child, and ends it at once when a Stop came first.
    void hold_child(const std::shared_ptr<ChildProcess>& child) {
        std::lock_guard lock(job_.process_lock);
        job_.process = child;
        if (!job_.is_running) child->kill();
    }

    // After a target's summary lines: why it failed, or its errors, and the rule warnings
    // the job has not shown yet.
    void post_diagnostics(const target_outcome& current) {
        if (current.failed) {
            post(MessageTag::warning, failure_message(current));
            shown_rule_warnings_ = current.rule_warnings;  // they were part of its lines
            return;
        }
        if (current.rule_warnings.total > 0 && current.rule_warnings != shown_rule_warnings_) {
            post(MessageTag::warning, rule_warnings_message(current.rule_warnings));
            shown_rule_warnings_ = current.rule_warnings;
        }
        if (current.error_count > 0) post(MessageTag::warning, errors_message(current));
    }

    void start_child(const std::string& target) {
        // Still five items: a rules or target path beginning with '-' is given the
        // current-folder prefix, so the scanner can't read it as an option.
        child_ = ChildProcess::start({normalize_path(cfg_.yr_path, style_), "scan", "--recursive",
                                      operand_path(cfg_.yara_path, style_),
                                      operand_path(target, style_)});
        if (job_.before_process_store) job_.before_process_store();
        // A Stop between the loop's check and the store found no child to kill (or only the
        // previous one); under the lock the store's test can't miss it.
        hold_child(child_);
    }

    JobState& job_;
    const ScanConfig& cfg_;
    PathStyle style_;
    std::shared_ptr<ChildProcess> child_;  // the current target's child until it is reaped
    capped_lines shown_rule_warnings_;     // the rule warnings last shown, shown once a job
};

}  // namespace

void run_scan_job(std::shared_ptr<JobState> state, ScanConfig cfg, PathStyle style) noexcept {
    JobState& job = *state;
    ScanRun run(job, cfg, style);
    try {
        run.post_opening();
        try {
            run.scan_and_report();
        } catch (const std::exception& e) {
            run.end_child();
            run.post(MessageTag::warning, std::string("[!] Execution Error: ") + e.what());
        } catch (...) {
            run.end_child();
            run.post(MessageTag::warning, "[!] Execution Error: unknown failure");
        }
    } catch (...) {
        // Only running out of memory gets here; the job still ends below.
        run.end_child();
    }

    try {
        std::lock_guard lock(job.process_lock);
        job.process.reset();
    } catch (...) {
    }
    job.is_running = false;
    try {
        job.queue.push_now(ConsoleMessage::done_marker());
    } catch (...) {
    }
}

namespace {

// Clears is_running and kills the job's child under the lock; true when a child was killed.
bool end_job_child(JobState& state) {
    state.is_running = false;
    std::lock_guard lock(state.process_lock);
    return state.process && state.process->kill();
}

}  // namespace

void stop_scan_job(JobState& state) {
    // Never waits for room: the UI thread must not block on its own pump.
    if (end_job_child(state))
        state.queue.push_now({MessageTag::warning, "[!] Scan aborted by user."});
}

void end_scan_job_on_close(JobState& state) noexcept {
    try {
        end_job_child(state);
    } catch (...) {
    }
}

}  // namespace qvr
