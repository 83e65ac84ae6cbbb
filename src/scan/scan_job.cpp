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
#include "scan/report.h"
#include "scan/rule_files.h"
#include "scan/run_record.h"
#include "scan/scanner_version.h"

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
//   header   the final summary, after the report has been written
//   warning  "[!] JSON report not written: <path>: <reason>"   only when that failed
// or, at the first failure after the opening lines,
//   warning  "[!] Execution Error: <reason>"
// and always last the done marker.

namespace qvr {

namespace {

constexpr std::size_t READ_BLOCK = 64 * 1024;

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
        std::vector<threat_info> all_threats_found;
        bool stopped = false;
        const auto started_at = std::chrono::system_clock::now();
        // Monotonic, so a wall-clock change during the scan can't distort the duration.
        const auto overall_start = std::chrono::steady_clock::now();

        for (std::size_t index = 0; index < cfg_.targets.size(); ++index) {
            const std::string& target = cfg_.targets[index];
            if (!job_.is_running) {
                stopped = true;
                break;
            }
            ++job_.targets_started;
            TargetRecord& outcome = record.targets[index];
            post(MessageTag::header, "\n" + std::string(35, '-'));
            post(MessageTag::header, "Scanning " + target + "\n");

            start_child(target);

            std::uint64_t target_files_count = 0;
            std::size_t target_match_count = 0;
            auto on_line = [&](std::string_view line) {
                LineClass result = classify_line(line);
                if (result.kind == LineKind::Blank) return;
                ++target_files_count;
                if (result.kind == LineKind::Error) {
                    if (outcome.errors++ == 0) outcome.first_error = std::string(line);
                }
                if (result.kind != LineKind::Match) return;
                all_threats_found.push_back(std::move(result.threat));
                record.match_targets.push_back(index);
                ++target_match_count;
                const threat_info& threat = all_threats_found.back();
                post(MessageTag::match, "[" + std::to_string(all_threats_found.size()) + "] " +
                                            threat.file + "\n    Rule : " + threat.rule);
            };
            // Lines are classified as they complete; only an unfinished line is kept.
            LineSplitter splitter;
            std::vector<char> block(READ_BLOCK);
            while (const std::size_t got = child_->read(block.data(), block.size())) {
                splitter.feed(std::string_view(block.data(), got), on_line);
            }
            splitter.finish(on_line);
            child_->close_output();
            const int exit_code = child_->wait();
            child_.reset();
            settle_target(outcome, exit_code);
            if (outcome.status == TargetStatus::stopped) stopped = true;
            outcome.lines = target_files_count;
            outcome.matches = target_match_count;

            global_total_files += target_files_count;
            post(MessageTag::notice, "Progress................. 100%");
            post(MessageTag::info, "Files.................... " + group_digits(target_files_count));
            post(target_match_count > 0 ? MessageTag::match : MessageTag::notice,
                 "Matches.................. " + std::to_string(target_match_count));
        }

        const auto overall_duration = std::chrono::steady_clock::now() - overall_start;
        const auto finished_at = std::chrono::system_clock::now();
        const std::string duration_text =
            format_duration(std::chrono::duration_cast<std::chrono::nanoseconds>(overall_duration));
        const std::string timestamp = file_timestamp(finished_at);
        const std::string report_file =
            write_report(cfg_.output_dir, timestamp,
                         compose_report(cfg_.targets.size(), global_total_files, all_threats_found,
                                        duration_text),
                         style_);
        post(MessageTag::header, compose_final_summary(global_total_files, all_threats_found.size(),
                                                       duration_text, report_file));

        record.started = local_iso8601(started_at);
        record.finished = local_iso8601(finished_at);
        record.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(overall_duration);
        record.status = run_status(stopped, record.targets);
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
        record.targets.resize(cfg_.targets.size());
        for (std::size_t i = 0; i < cfg_.targets.size(); ++i)
            record.targets[i].path = cfg_.targets[i];
        return record;
    }

    // How the target's child ended. A kill that came from Stop or the window's close is
    // "stopped"; any other end but success is "failed", with its code when it had one.
    void settle_target(TargetRecord& outcome, int exit_code) const {
        const bool killed = exit_code == -1;
        if (killed && !job_.is_running) {
            outcome.status = TargetStatus::stopped;
        } else if (exit_code == 0) {
            outcome.status = TargetStatus::scanned;
            outcome.exit_code = 0;
        } else {
            outcome.status = TargetStatus::failed;
            if (!killed) outcome.exit_code = exit_code;
        }
    }

    // The JSON report beside the text report; its failure is told in a line of its own and
    // never hides the summary, nor turns the job into a failed one.
    void write_json(RunRecord record, const std::string& report_file) noexcept {
        try {
            record.report_text = file_name_of(report_file);
            write_json_report(report_file, compose_json_report(record), style_);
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

    void start_child(const std::string& target) {
        child_ = ChildProcess::start(
            {normalize_path(cfg_.yr_path, style_), "scan", "--recursive", cfg_.yara_path, target});
        if (job_.before_process_store) job_.before_process_store();
        // A Stop between the loop's check and the store found no child to kill (or only the
        // previous one); under the lock the store's test can't miss it.
        hold_child(child_);
    }

    JobState& job_;
    const ScanConfig& cfg_;
    PathStyle style_;
    std::shared_ptr<ChildProcess> child_;  // the current target's child until it is reaped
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
        job.queue.push(ConsoleMessage::done_marker());
    } catch (...) {
    }
}

void stop_scan_job(JobState& state) {
    state.is_running = false;
    bool killed = false;
    {
        std::lock_guard lock(state.process_lock);
        if (state.process) killed = state.process->kill();
    }
    if (killed) state.queue.push({MessageTag::warning, "[!] Scan aborted by user."});
}

void end_scan_job_on_close(JobState& state) noexcept {
    state.is_running = false;
    try {
        std::lock_guard lock(state.process_lock);
        if (state.process) state.process->kill();
    } catch (...) {
    }
}

}  // namespace qvr
