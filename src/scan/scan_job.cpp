#include "scan/scan_job.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/file_count.h"
#include "platform/identity.h"
#include "platform/local_time.h"
#include "scan/compiled_rules_file.h"
#include "scan/json_report.h"
#include "scan/line_classifier.h"
#include "scan/line_splitter.h"
#include "scan/match_list.h"
#include "scan/matched_files.h"
#include "scan/outcome_messages.h"
#include "scan/own_files.h"
#include "scan/report.h"
#include "scan/rule_files.h"
#include "scan/run_record.h"
#include "scan/scanner_command.h"
#include "scan/scanner_version.h"
#include "scan/target_outcome.h"
#include "scan/visible_text.h"

// Console messages of one job, in order:
//   info     "\nLoading Rules............. OK" once the rules have compiled (warning
//            "... FAILED" or "... STOPPED" when they did not)
//   info     "Targets................... <n>"
//   warning  the compiler's report when it failed, else its rule warnings, if any
//   per target, while is_running holds and the rules compiled:
//     header   "\n-----------------------------------"
//     header   "Scanning <target>\n"
//     match    "[<k>] <file>\n    Rule : <rule>"       for each match, k counted over the job
//     notice   "Progress................. 100%"
//     info     "Files.................... <files scanned, grouped>"
//     match|notice "Matches.................. <matches of the target>"
//     warning  why the scanner failed on it, or its first error
//   header   the final summary, after the report has been written
//   warning  "[!] Stopped by the user: ..." when Stop or closing cut the job short
//   warning  "[!] This scan is INCOMPLETE: ..." when something was not scanned
//   warning  "[!] JSON report not written: <path>: <reason>"   only when that failed
// or, at the first failure,
//   warning  "[!] Execution Error: <reason>"
// and always last the done marker.

namespace qvr {

namespace {

constexpr std::size_t READ_BLOCK = 64 * 1024;

// How long a target's file count may go on after its scanner ended.
constexpr std::chrono::seconds WALK_GRACE{5};

// "[<k>] <file>\n    Rule : <rule>", built in one allocation: it is made once per match.
// Characters that would change how the name reads are written visibly ("<U+202E>").
ConsoleMessage match_message(std::size_t k, const threat_info& threat) {
    const std::string number = std::to_string(k);
    constexpr std::string_view rule_label = "\n    Rule : ";
    const bool plain = !has_deceptive_characters(threat.file);
    const std::string shown = plain ? std::string() : visible_text(threat.file);
    const std::string_view file = plain ? std::string_view(threat.file) : std::string_view(shown);
    std::string text;
    text.reserve(number.size() + 3 + file.size() + rule_label.size() + threat.rule.size());
    text.append("[").append(number).append("] ");
    // The console reveals the file from the message: where it lies is told, not searched for.
    const MatchedFile where{text.size(), file.size()};
    text.append(file).append(rule_label).append(threat.rule);
    return {MessageTag::match, std::move(text), false, where};
}

struct ReadEnd {
    ExitStatus exit;
    // The reading was ended while a process left by the scanner still wrote into the pipe.
    bool cut_off = false;
    std::string unfinished_line;  // the output's last line when no LF ended it
};

// Reads a child's merged output to its end, line by line, and reaps it. Lines are handled
// as they complete; only an unfinished line is kept.
template <class OnLine>
ReadEnd read_to_end(ChildProcess& child, OnLine&& on_line, bool& may_record) {
    LineSplitter splitter;
    std::vector<char> block(READ_BLOCK);
    while (const std::size_t got = child.read(block.data(), block.size())) {
        splitter.feed(std::string_view(block.data(), got), on_line);
    }
    ReadEnd end;
    end.cut_off = child.output_cut_off();
    child.close_output();
    end.exit = child.wait();
    // A last line without its LF may be cut short, whatever ended the scanner: counted,
    // named, never taken as a match.
    may_record = false;
    // After a cut-off the unfinished line is the leftover's: not the scanner's to count.
    if (!end.cut_off) {
        splitter.finish([&](std::string_view line) {
            end.unfinished_line = line.substr(0, 1024);
            on_line(line);
        });
    }
    return end;
}

// The compiler's warning reports, one per "warning[<code>]: ..." header with its lines.
std::vector<RuleWarning> split_warnings(const capped_lines& lines) {
    std::vector<RuleWarning> warnings;
    for (const std::string& line : lines.lines) {
        if (line.starts_with("warning[")) {
            const std::size_t close = line.find(']');
            warnings.push_back({line.substr(8, close == std::string::npos ? 0 : close - 8), line});
        } else if (!warnings.empty()) {
            (warnings.back().text += '\n') += line;
        }
    }
    return warnings;
}

// The scanner's line for a file of the target it could not scan (open, read, time out).
bool is_unscanned_file_line(std::string_view line) {
    return line.starts_with("error: scanning ");
}

// What is known of the files a target cut short did scan: the files it reported matches
// in, each once. Told apart by their hashes, sorted: a Stop during a flood waits for this,
// and a set of a million names took a second. Two names that share a hash (as good as never)
// count once, so the count stays a lower bound.
std::uint64_t matched_files(const MatchList& matches, std::size_t from) {
    std::vector<std::size_t> hashes;
    hashes.reserve(matches.size() - from);
    for (auto it = matches.iterator_at(from); it != matches.end(); ++it)
        hashes.push_back(std::hash<std::string_view>{}((*it).file));
    std::sort(hashes.begin(), hashes.end());
    return static_cast<std::uint64_t>(std::unique(hashes.begin(), hashes.end()) - hashes.begin());
}

// Ends a job's child when the job's stop is requested, under the lock on `process`.
// Registered for the child's life; a stop requested before the registration runs it at once.
struct KillOnStop {
    JobState* job;
    std::shared_ptr<ChildProcess> child;
    void operator()() const noexcept {
        try {
            std::lock_guard lock(job->process_lock);
            child->kill();
        } catch (...) {
            // A child that can't be killed is left alone.
        }
    }
};

class ScanRun {
  public:
    ScanRun(JobState& job, const ScanConfig& cfg, PathStyle style)
        : job_(job), cfg_(cfg), style_(style) {}

    // The guarded region: the rules' compile, the target loop, the report and the final
    // summary.
    void scan_and_report() {
        RunRecord record = identify_run();
        MatchList all_threats_found;
        MatchedFiles matched_files;  // the files of those threats, read after each target
        scan_outcome outcome;
        outcome.target_count = cfg_.targets.size();
        const auto started_at = std::chrono::system_clock::now();
        // Monotonic, so a wall-clock change during the scan can't distort the duration.
        const auto overall_start = std::chrono::steady_clock::now();

        // The rules are compiled once for the run and every target is scanned with them;
        // only when no folder can be given to the scanner for the compiled form are they
        // compiled anew for each target, as the scan command itself does.
        std::optional<CompiledRulesFile> compiled;
        if (job_.is_running) {
            compiled = CompiledRulesFile::choose(
                {cfg_.output_dir, CompiledRulesFile::system_temp_folder()}, style_);
            if (compiled) {
                compile_rules(compiled->path(), outcome);
                compiled->hold();
            }
        } else {
            outcome.stopped = true;  // before anything was begun
        }
        own_files_.emplace(own_places(record, compiled ? compiled->path() : std::string()), style_);
        post_opening(outcome);

        FilesScanned global_total_files;
        for (const std::string& target : cfg_.targets) {
            if (!job_.is_running || outcome.rules_unusable()) {
                outcome.stopped = outcome.stopped || !job_.is_running;
                break;  // this target and those after it never begun
            }
            ++job_.targets_started;
            post(MessageTag::header, std::string("\n").append(35, '-'));
            post(MessageTag::header, "Scanning " + visible_text(target) + "\n");
            target_outcome& current = outcome.targets.emplace_back();
            current.target = target;
            if (compiled && !compiled->unchanged()) {
                // Not what the compile wrote (nor what the report's rule digests name): this
                // target is not scanned with it.
                current.failed = true;
                current.start_error = "the compiled rules changed after the compile";
                current.files = FilesScanned(0, true);
            } else {
                scan_target(compiled ? compiled->path() : std::string(), current, all_threats_found,
                            matched_files);
            }
            if (current.cut_short) outcome.stopped = true;
            global_total_files += current.files;

            // "100%" only for a target the scanner went through.
            if (current.cut_short) {
                post(MessageTag::warning, "Progress................. stopped");
            } else if (current.failed) {
                post(MessageTag::warning, "Progress................. failed");
            } else {
                post(MessageTag::notice, "Progress................. 100%");
            }
            post(MessageTag::info, "Files.................... " + files_text(current.files));
            post(current.match_count > 0 ? MessageTag::match : MessageTag::notice,
                 "Matches.................. " + std::to_string(current.match_count));
            post_diagnostics(current);
        }
        compiled.reset();  // the compiled rules are no longer needed
        // A Stop after the last target's scanner ended (while its files were counted) still
        // makes a stopped run.
        if (!job_.is_running) outcome.stopped = true;

        job_.writing_reports = true;
        const auto overall_duration = std::chrono::steady_clock::now() - overall_start;
        const auto finished_at = std::chrono::system_clock::now();
        const std::string duration_text =
            format_duration(std::chrono::duration_cast<std::chrono::nanoseconds>(overall_duration));
        const std::string timestamp = file_timestamp(finished_at);
        // Written as it is composed: a flood's report is never held whole. The report keeps
        // its own lines; what was not scanned, the rule warnings and the matches that are no
        // threats follow them.
        const std::string end_sections[] = {
            compose_incomplete_section(outcome),
            compose_unlisted_rules_section(record.rules_unlisted_folders),
            compose_rule_warnings_section(outcome), compose_own_matches_section(outcome)};
        const std::string report_file = write_report(
            cfg_.output_dir, timestamp,
            [&](TextSink& out) {
                compose_report(out, cfg_.targets.size(), global_total_files, all_threats_found,
                               duration_text, outcome.incomplete());
                for (const std::string& section : end_sections)
                    if (!section.empty()) out << "\n\n" << section;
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
        record_not_counted(record, outcome);
        if (!global_total_files.at_least) record.files_scanned = global_total_files.count;
        if (outcome.compile && outcome.compile->failed)
            record.rules_compile_error = joined_lines(outcome.compile->error_lines);
        if (const capped_lines* warnings = run_rule_warnings(outcome))
            record.rule_warnings = split_warnings(*warnings);
        job_.result.status = record.status;
        job_.result.threats = all_threats_found.size();
        job_.result.text_report = report_file;
        record.matches = std::move(all_threats_found);
        record.files = std::move(matched_files);
        record.strings_shown = job_.with_strings;
        job_.result.json_report = write_json(std::move(record), report_file);
        if (job_.result.json_report.empty()) job_.result.reports_failed = true;
    }

    // A failed job must not leave its scanner running behind it.
    void end_child() noexcept {
        try {
            if (child_ && child_->kill()) child_->wait();
        } catch (...) {
            // A child that can't be ended is left alone.
        }
        release_child();
    }

    // The job's failure: said in the console and kept in the result.
    void fail(std::string message) {
        job_.result.failure = message;
        job_.result.reports_failed = job_.writing_reports;
        post(MessageTag::warning, std::move(message));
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
            release_child();
            std::lock_guard lock(job_.process_lock);
            job_.process.reset();
        }
        record.rules_path = cfg_.yara_path;
        RuleFileList rules = list_rule_files(cfg_.yara_path, style_, job_.stop.get_token());
        record.rule_files = std::move(rules.files);
        record.rules_unlisted_folders = std::move(rules.unlisted_folders);
        return record;
    }

    // The JSON report beside the text report; its failure is told in a line of its own and
    // never hides the summary, nor turns the job into a failed one. The path written, or
    // empty.
    std::string write_json(RunRecord record, const std::string& report_file) noexcept {
        try {
            record.report_text = file_name_of(report_file);
            return write_json_report(report_file, record, style_);
        } catch (const std::exception& e) {
            post_quietly(MessageTag::warning,
                         std::string("[!] JSON report not written: ") + e.what());
        } catch (...) {
            post_quietly(MessageTag::warning, "[!] JSON report not written: unknown failure");
        }
        return {};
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

    // Stores `child` as the job's child and has a Stop end it: one that came before (between
    // the loop's look at is_running and here) ends it at once.
    void hold_child(const std::shared_ptr<ChildProcess>& child) {
        {
            std::lock_guard lock(job_.process_lock);
            job_.process = child;
        }
        kill_on_stop_.emplace(job_.stop.get_token(), KillOnStop{&job_, child});
    }

    // The child has been reaped (or given up on): a Stop from now on has nothing of it to
    // end. Waits for a kill that is running at this moment.
    void release_child() noexcept {
        kill_on_stop_.reset();
        child_.reset();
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
        if (current.own_matches.total > 0) post(MessageTag::notice, own_matches_message(current));
        if (!current.unfinished_line.empty())
            post(MessageTag::warning, unfinished_line_message(current.unfinished_line));
        if (current.leftover_kept_writing)
            post(MessageTag::warning, std::string(LEFTOVER_WRITER_MESSAGE));
    }

    // "Loading Rules" says how the rules fared: compiled (or left to each target's scan),
    // refused by the compiler, or stopped while compiling; then the compiler's report.
    void post_opening(const scan_outcome& outcome) {
        const target_outcome* rules = outcome.compile ? &*outcome.compile : nullptr;
        if (rules && rules->failed) {
            post(MessageTag::warning, "\nLoading Rules............. FAILED");
        } else if (rules ? rules->cut_short : outcome.stopped) {
            post(MessageTag::warning, "\nLoading Rules............. STOPPED");
        } else {
            post(MessageTag::info, "\nLoading Rules............. OK");
        }
        post(MessageTag::info, "Targets................... " + std::to_string(cfg_.targets.size()));
        if (!rules) return;
        if (rules->failed) {
            post(MessageTag::warning, compile_failure_message(*rules));
        } else if (rules->rule_warnings.total > 0) {
            post(MessageTag::warning, rule_warnings_message(rules->rule_warnings));
            shown_rule_warnings_ = rules->rule_warnings;
        }
    }

    // yr compile <rules> --output <compiled>: its report sorted into `outcome.compile`.
    void compile_rules(const std::string& compiled_path, scan_outcome& outcome) {
        target_outcome& rules = outcome.compile.emplace();
        rules.target = cfg_.yara_path;
        start_child(compile_command(cfg_.yr_path, cfg_.yara_path, compiled_path, style_));
        DiagnosticSorter sorter(rules);
        bool may_record = true;
        auto on_line = [&](std::string_view line) {
            const LineKind kind = classify_line(line).kind;
            if (kind == LineKind::Blank) return;
            ++rules.lines_count;
            sorter.add(line, kind);
        };
        rules.exit = read_to_end(*child_, on_line, may_record).exit;
        release_child();
        rules.settle();
        if (rules.cut_short) outcome.stopped = true;
    }

    // One target: the scanner over it, and beside it our own count of the files it takes
    // in (it prints nothing for a clean file).
    void scan_target(const std::string& compiled_path, target_outcome& current,
                     MatchList& all_threats_found, MatchedFiles& threat_files) {
        const std::string& target = current.target;
        const PathKind kind = path_kind(target);
        const bool folder = kind == PathKind::folder;
        current.missing = kind == PathKind::missing;
        try {
            start_child(scan_command(cfg_.yr_path, cfg_.yara_path, compiled_path, {target, folder},
                                     style_));
        } catch (const std::system_error& e) {
            // The scanner ran before (it compiled the rules) and is gone now, deleted or
            // quarantined mid-run: this target fails as an exit code would, and the report
            // of the others is still written.
            if (!compiled_path.empty()) {
                current.failed = true;
                current.start_error = e.what();
                current.files = FilesScanned(0, true);
                return;
            }
            throw;
        }

        FileCount walked;
        std::promise<void> walk_ended;
        std::future<void> walk_done = walk_ended.get_future();
        std::jthread walk([&](std::stop_token stop) {
            walked = count_scannable_files(target, folder ? SCANNER_MAX_DEPTH : 0, [&] {
                return stop.stop_requested() || job_.stop.stop_requested();
            });
            walk_ended.set_value();
        });

        DiagnosticSorter sorter(current);
        const std::size_t first_match = all_threats_found.size();
        std::uint64_t unscanned = 0;
        bool may_record = true;
        auto on_line = [&](std::string_view line) {
            LineClass result = classify_line(line, target);
            if (result.kind == LineKind::Blank) return;
            ++current.lines_count;
            if (result.kind == LineKind::Match) {
                if (const auto own = own_files_->kind_of(result.threat.file)) {
                    result.kind = LineKind::Excluded;
                    if (may_record) record_not_counted(current, std::move(result.threat), *own);
                }
            }
            if (is_unscanned_file_line(line)) ++unscanned;
            const bool outside_blocks = sorter.add(line, result.kind);
            if (result.kind != LineKind::Match || !outside_blocks || !may_record) return;
            all_threats_found.push_back(result.threat);
            threat_files.add(result.threat.file);
            ++current.match_count;
            const threat_info& threat = result.threat;
            job_.queue.push(match_message(all_threats_found.size(), threat));
        };
        const ReadEnd end = read_to_end(*child_, on_line, may_record);
        release_child();
        current.exit = end.exit;
        // What a leftover wrote after the scanner's end is not the scanner's: left unread.
        current.leftover_kept_writing = end.cut_off && !end.exit.killed;
        if (classify_line(end.unfinished_line).kind != LineKind::Blank)
            current.unfinished_line = end.unfinished_line;
        current.settle();
        // The count ends with the scanner, give or take a moment: it never holds a scan the
        // scanner has finished; what it had counted by then is a lower bound.
        if (current.cut_short || walk_done.wait_for(WALK_GRACE) != std::future_status::ready)
            walk.request_stop();
        walk.join();
        // The target's matched files, read while they are as the scanner saw them; a Stop
        // ends it at once.
        threat_files.read_pending(job_.stop.get_token());

        const std::uint64_t matched = matched_files(all_threats_found, first_match);
        const std::uint64_t counted = walked.files > unscanned ? walked.files - unscanned : 0;
        if (current.missing && !current.cut_short) {
            current.files = 0;  // nothing there to scan
        } else if (current.cut_short || current.failed) {
            current.files = FilesScanned(matched, true);
        } else if (!walked.finished) {
            current.files = FilesScanned(std::max(counted, matched), true);
        } else {
            current.files = counted;
        }
    }

    // This run's own files: its report folder, the system's temporary folder, the settings
    // files, the rule files it compiles and the compiled rules.
    OwnPlaces own_places(const RunRecord& record, const std::string& compiled_rules) const {
        OwnPlaces places{cfg_.output_dir,
                         CompiledRulesFile::system_temp_folder(),
                         job_.settings_files,
                         {},
                         compiled_rules};
        for (const RuleFile& file : record.rule_files) places.rule_files.push_back(file.path);
        return places;
    }

    void start_child(const std::vector<std::string>& argv) {
        child_ = ChildProcess::start(argv);
        hold_child(child_);
    }

    JobState& job_;
    const ScanConfig& cfg_;
    PathStyle style_;
    std::shared_ptr<ChildProcess> child_;  // the current target's child until it is reaped
    // Kills `child_` (or the version query's child) on Stop while it lives.
    std::optional<std::stop_callback<KillOnStop>> kill_on_stop_;
    capped_lines shown_rule_warnings_;   // the rule warnings last shown, shown once a job
    std::optional<OwnFiles> own_files_;  // whose matches are no threats, once the rules are listed
};

}  // namespace

void run_scan_job(std::shared_ptr<JobState> state, ScanConfig cfg, PathStyle style) noexcept {
    JobState& job = *state;
    {
        ScanRun run(job, cfg, style);
        try {
            try {
                run.scan_and_report();
            } catch (const std::exception& e) {
                run.end_child();
                run.fail(std::string("[!] Execution Error: ") + e.what());
            } catch (...) {
                run.end_child();
                run.fail("[!] Execution Error: unknown failure");
            }
        } catch (...) {
            // Only running out of memory gets here; the job still ends below.
            run.end_child();
        }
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
    job.worker_done = true;
}

namespace {

// Clears is_running and requests the job's stop: the worker's stop callback kills its child
// under the lock, here and now. True when the job was running until now.
bool end_job_child(JobState& state) {
    const bool was_running = state.is_running.exchange(false);
    state.stop.request_stop();
    return was_running;
}

}  // namespace

void stop_scan_job(JobState& state) {
    // Whenever Stop ended a running job, whatever it was doing (asking the version, hashing
    // the rules, compiling, scanning). Never waits for room: the UI thread must not block on
    // its own pump.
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
