#include "scan/scan_job.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "platform/file_count.h"
#include "platform/fs_path.h"
#include "platform/identity.h"
#include "scan/channel_target.h"
#include "scan/compiled_rules_file.h"
#include "scan/elapsed_notices.h"
#include "scan/job_child.h"
#include "scan/line_classifier.h"
#include "scan/match_list.h"
#include "scan/matched_files.h"
#include "scan/ndjson_reader.h"
#include "scan/option_outcomes.h"
#include "scan/outcome_messages.h"
#include "scan/own_files.h"
#include "scan/report.h"
#include "scan/rule_files.h"
#include "scan/run_reports.h"
#include "scan/scan_channel.h"
#include "scan/scan_selection.h"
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

// A read of the records shorter than this waits the gather time before the next one: a
// thousand wake-ups a second at most where a scanner writes its records one by one.
constexpr std::size_t SHORT_READ_BYTES = 4 * 1024;
constexpr std::chrono::milliseconds RECORDS_GATHER_TIME{1};

// How often the compile says how long it has taken.
constexpr std::chrono::seconds COMPILE_NOTICE_PERIOD{5};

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
    // What works on the file (Copy Path, its folder) takes its exact name.
    return {MessageTag::match, std::move(text), false, where, plain ? std::string() : threat.file};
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

constexpr std::string_view RESCAN_ON_TEXT_MESSAGE =
    "[!] The scanner stopped at a file name that is not valid UTF-8, which its records can't "
    "give: the target is scanned again on the text channel, where such a name shows U+FFFD "
    "for what can't be read (the matches shown already are not shown again).";

// The matches a target has recorded so far (its threats, and the matches in our own files
// kept for the report): each is recorded once when the target is read a second time. Found
// by hashes of rule and file, then compared whole.
class SeenMatches {
  public:
    SeenMatches(const MatchList& matches, const target_outcome& target)
        : matches_(matches), target_(target) {
        std::size_t i = target.first_match;
        for (auto it = matches.iterator_at(i); it != matches.end(); ++it, ++i)
            entries_.push_back({hash((*it).rule, (*it).file), i, false});
        for (std::size_t k = 0; k < target.not_counted.size(); ++k)
            entries_.push_back(
                {hash(target.not_counted[k].rule, target.not_counted[k].file), k, true});
        std::sort(entries_.begin(), entries_.end(),
                  [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    }
    bool holds(const threat_info& match) const {
        const std::size_t h = hash(match.rule, match.file);
        auto it = std::lower_bound(entries_.begin(), entries_.end(), h,
                                   [](const Entry& e, std::size_t v) { return e.hash < v; });
        for (; it != entries_.end() && it->hash == h; ++it) {
            if (it->own) {
                const NotCountedMatch& own = target_.not_counted[it->index];
                if (own.rule == match.rule && own.file == match.file) return true;
            } else {
                const MatchView seen = *matches_.iterator_at(it->index);
                if (seen.rule == match.rule && seen.file == match.file) return true;
            }
        }
        return false;
    }

  private:
    struct Entry {
        std::size_t hash;
        std::size_t index;
        bool own;
    };
    static std::size_t hash(std::string_view rule, std::string_view file) {
        const std::size_t h = std::hash<std::string_view>{}(rule);
        return h ^
               (std::hash<std::string_view>{}(file) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
    const MatchList& matches_;
    const target_outcome& target_;
    std::vector<Entry> entries_;
};

// Our own count of the files a target's scanner takes in, on a thread of its own beside
// the scan; ended early by the job's stop.
class FileWalk {
  public:
    FileWalk(const std::string& target, bool folder, const std::stop_source& job_stop,
             JobProgress& progress, FileJudge judge = {})
        : done_(ended_.get_future()),
          thread_([this, &target, folder, job_stop, &progress,
                   judge = std::move(judge)](std::stop_token stop) {
              walked_ = count_scannable_files(
                  target, folder ? SCANNER_MAX_DEPTH : 0,
                  [&] { return stop.stop_requested() || job_stop.stop_requested(); }, judge);
              if (walked_.finished) progress.walk_ended(walked_.files);
              ended_.set_value();
          }) {}

    // Once the scanner has ended (`cut_short`: by the job's kill): what was counted, the
    // count given WALK_GRACE to end by itself.
    FileCount finish(bool cut_short) {
        if (cut_short || done_.wait_for(WALK_GRACE) != std::future_status::ready)
            thread_.request_stop();
        thread_.join();
        return walked_;
    }

  private:
    FileCount walked_;
    std::promise<void> ended_;
    std::future<void> done_;
    std::jthread thread_;  // last: it uses the members above
};

class ScanRun {
  public:
    ScanRun(JobState& job, const ScanConfig& cfg, PathStyle style)
        : job_(job), cfg_(cfg), style_(style) {}

    // The guarded region: the rules' compile, the target loop, the report and the final
    // summary.
    void scan_and_report() {
        RunEnd run;
        run.record = identify_run();
        run.outcome.target_count = cfg_.targets.size();
        run.times.started = std::chrono::system_clock::now();
        // Monotonic, so a wall-clock change during the scan can't distort the duration.
        const auto overall_start = std::chrono::steady_clock::now();

        // The rules are compiled once for the run and every target is scanned with them;
        // only when no folder can be given to the scanner for the compiled form are they
        // compiled anew for each target, as the scan command itself does.
        std::optional<CompiledRulesFile> compiled = compile_once(run.outcome);
        own_files_.emplace(own_places(run.record, compiled ? compiled->path() : std::string()),
                           style_);
        post_opening(run.outcome);

        for (const std::string& target : cfg_.targets) {
            if (!job_.is_running || run.outcome.rules_unusable()) {
                run.outcome.stopped = run.outcome.stopped || !job_.is_running;
                break;  // this target and those after it never begun
            }
            run_target(target, compiled ? &*compiled : nullptr, run);
        }
        compiled.reset();  // the compiled rules are no longer needed
        // The phase first, then the last look at is_running: a Stop either comes before that
        // look (a stopped run, and Stop says so) or finds the reports begun (a run that
        // reads as it ends, and Stop says nothing), never one story in the console and
        // another in the reports. A Stop after the last target's scanner ended (while its
        // files were counted) still makes a stopped run.
        job_.phase = JobPhase::writing_reports;
        job_.progress.reporting();
        if (!job_.is_running) run.outcome.stopped = true;
        run.times.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now() - overall_start);
        run.times.finished = std::chrono::system_clock::now();
        run.strings_shown = job_.with_strings;
        write_run_reports(cfg_, std::move(run), job_.queue, job_.result, style_);
    }

    // A failed job must not leave its scanner running behind it.
    void end_child() noexcept {
        if (child_) child_->end();
        child_.reset();
    }

    // The job's failure: said in the console and kept in the result.
    void fail(std::string message) {
        job_.result.failure = message;
        job_.result.reports_failed = job_.phase == JobPhase::writing_reports;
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
            record.scanner_version =
                ask_scanner_version(record.scanner_path, SCANNER_VERSION_LIMIT,
                                    [this](const std::shared_ptr<ChildProcess>& child) {
                                        child_.emplace(job_, child);
                                    });
            // The version child is done: a Stop from now on must not find it.
            child_.reset();
            channel_ = channel_for_version(record.scanner_version);
            std::lock_guard lock(job_.process_lock);
            job_.process.reset();
        }
        record.channel = channel_;
        record.rules_path = cfg_.yara_path;
        RuleFileList rules = list_rule_files(cfg_.yara_path, style_, job_.stop.get_token());
        record.rule_files = std::move(rules.files);
        record.rules_unlisted_folders = std::move(rules.unlisted_folders);
        return record;
    }

    // After a target's summary lines: why it failed, or its errors, and the rule warnings
    // the job has not shown yet.
    void post_diagnostics(const target_outcome& current) {
        if (current.failed) {
            post(MessageTag::warning, failure_message(current));
            shown_rule_warnings_ = current.rule_warnings;  // they were part of its lines
        } else {
            if (current.rule_warnings.total > 0 && current.rule_warnings != shown_rule_warnings_) {
                post(MessageTag::warning, rule_warnings_message(current.rule_warnings));
                shown_rule_warnings_ = current.rule_warnings;
            }
            if (current.time_budget_ran_out)
                post(MessageTag::warning, time_budget_message(current));
            if (current.error_count > 0) post(MessageTag::warning, errors_message(current));
            if (current.own_matches.total > 0)
                post(MessageTag::notice, own_matches_message(current));
        }
        // Whatever ended the scanner: what its output lacks, or holds that is not its own.
        if (!current.unfinished_line.empty())
            post(MessageTag::warning, unfinished_line_message(current.unfinished_line));
        if (current.leftover_kept_writing) post(MessageTag::warning, leftover_message(current));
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
        if (!rules->failed && !outcome.skipped_rules.empty())
            post(MessageTag::warning, skipped_rules_message(outcome.skipped_rules));
    }

    // The rules compiled for the run, when they can be; none when Stop came first (a
    // stopped run) or no folder takes the compiled form.
    std::optional<CompiledRulesFile> compile_once(scan_outcome& outcome) {
        if (!job_.is_running) {
            outcome.stopped = true;  // before anything was begun
            return std::nullopt;
        }
        std::optional<CompiledRulesFile> compiled = CompiledRulesFile::choose(
            {cfg_.output_dir, CompiledRulesFile::system_temp_folder()}, style_);
        if (compiled) {
            compile_rules(compiled->path(), outcome);
            compiled->hold();
        }
        return compiled;
    }

    // yr compile <rules> --output <compiled>: its report sorted into `outcome.compile`.
    void compile_rules(const std::string& compiled_path, scan_outcome& outcome) {
        target_outcome& rules = outcome.compile.emplace();
        rules.target = cfg_.yara_path;
        child_.emplace(job_, compile_command(cfg_.yr_path, cfg_.yara_path, compiled_path, style_,
                                             cfg_.options));
        job_.progress.compiling();
        // A large rule set takes a minute with nothing else on screen: its time, every few
        // seconds, so that nobody takes it for hung.
        ElapsedNotices elapsed(COMPILE_NOTICE_PERIOD, [this](auto time) {
            post(MessageTag::info, compile_elapsed_line(time));
        });
        DiagnosticSorter sorter(rules);
        SkippedRulesReader skipped;
        bool may_record = true;
        auto on_line = [&](std::string_view line) {
            const LineKind kind = classify_line(line).kind;
            if (kind == LineKind::Blank) return;
            ++rules.lines_count;
            if (cfg_.options.ignore_invalid_rules && skipped.add(line)) return;
            sorter.add(line, kind);
        };
        rules.exit = child_->read_to_end(on_line, may_record).exit;
        child_.reset();
        rules.settle();
        outcome.skipped_rules = skipped.rules();
        if (rules.cut_short) outcome.stopped = true;
    }

    // One target begun: its header, its scan, its summary lines and what went wrong.
    void run_target(const std::string& target, const CompiledRulesFile* compiled, RunEnd& run) {
        ++job_.targets_started;
        job_.progress.target_begun(job_.targets_started, channel_ == ScanChannel::ndjson);
        post(MessageTag::header, std::string("\n").append(35, '-'));
        post(MessageTag::header, "Scanning " + visible_text(target) + "\n");
        target_outcome& current = run.outcome.targets.emplace_back();
        current.target = target;
        current.first_match = run.matches.size();
        if (compiled && !compiled->unchanged()) {
            // Not what the compile wrote (nor what the report's rule digests name): this
            // target is not scanned with it.
            current.failed = true;
            current.start_error = "the compiled rules changed after the compile";
            current.files = FilesScanned(0, true);
        } else if (target.find('\n') != std::string::npos) {
            // Each line the scanner writes about it would break there, and a tail could read
            // as a match.
            current.failed = true;
            current.start_error = std::string(LINE_BREAK_TARGET);
            current.files = FilesScanned(0, true);
        } else {
            scan_target(compiled ? compiled->path() : std::string(), current, run);
        }
        if (current.cut_short) run.outcome.stopped = true;
        run.files += current.files;

        // "100%" only for a target the scanner went through.
        if (current.cut_short) {
            post(MessageTag::warning, "Progress................. stopped");
        } else if (current.failed) {
            post(MessageTag::warning, "Progress................. failed");
        } else if (current.time_budget_ran_out) {
            post(MessageTag::warning, "Progress................. cut short");
        } else {
            post(MessageTag::notice, "Progress................. 100%");
        }
        post(MessageTag::info, "Files.................... " + files_text(current.files));
        for (std::string& line : apart_lines(current.files_excluded, current.files_skipped))
            post(MessageTag::info, std::move(line));
        post(current.match_count > 0 ? MessageTag::match : MessageTag::notice,
             "Matches.................. " + std::to_string(current.match_count));
        post_diagnostics(current);
    }

    // One target: the scanner over it, and beside it our own count of the files it takes
    // in (it prints nothing for a clean file).
    void scan_target(const std::string& compiled_path, target_outcome& current, RunEnd& run) {
        const PathKind kind = path_kind(current.target);
        const bool folder = kind == PathKind::folder;
        current.missing = kind == PathKind::missing;
        std::uint64_t unscanned = 0;
        FileCount walked;
        // The files the scanner's records told of, when its records were read.
        bool told_files = channel_ == ScanChannel::ndjson;
        std::uint64_t told = 0;
        if (selection_.lists()) {
            // The files left by the exclusions are handed over as a list, which must be whole
            // before the scanner reads it; those a list line can't carry go one by one.
            walked = list_target(current, folder);
            if (walked.finished) job_.progress.walk_ended(walked.files);
            if (!start_target_child(compiled_path, current, folder, channel_, list_path_)) return;
            // Every listed name is UTF-8: the records can't panic at one.
            bool panicked = false;
            if (told_files) {
                told = read_target_records(current, run, panicked);
            } else {
                unscanned = read_target(current, run);
            }
            std::error_code ignored;
            std::filesystem::remove(to_fs_path(list_path_), ignored);
            for (const std::string& file : selection_.alone()) {
                if (!job_.is_running || current.cut_short || current.time_budget_ran_out) break;
                const bool failed = current.failed;
                // A name that is no UTF-8 goes on the text channel, where yr can print it.
                const ScanChannel channel = is_valid_utf8(file) ? channel_ : ScanChannel::text;
                if (!start_target_child(compiled_path, current, false, channel, {}, file)) return;
                if (channel == ScanChannel::ndjson) {
                    told += read_target_records(current, run, panicked);
                } else {
                    unscanned += read_target(current, run);
                    if (told_files) ++told;  // one file, scanned or said to be not
                }
                current.failed = current.failed || failed;  // one scanner's failure stays
            }
        } else {
            if (!start_target_child(compiled_path, current, folder, channel_)) return;
            FileWalk walk(current.target, folder, job_.stop, job_.progress, judge());
            if (told_files) {
                bool panicked = false;
                told = read_target_records(current, run, panicked);
                if (panicked && current.failed) {
                    told_files = false;
                    unscanned = rescan_on_text(compiled_path, current, run, folder);
                }
            } else {
                unscanned = read_target(current, run);
            }
            // The count ends with the scanner, give or take a moment: it never holds a scan
            // the scanner has finished; what it had counted by then is a lower bound.
            walked = walk.finish(current.cut_short);
        }
        note_time_budget(current);
        current.files_excluded = walked.excluded;
        current.files_skipped = walked.skipped;
        // The target's matched files, read while they are as the scanner saw them; a Stop
        // ends it at once.
        run.threat_files.read_pending(job_.stop.get_token());
        job_.evidence->take_files(run.threat_files);

        const std::uint64_t matched = matched_files(run.matches, current.first_match);
        const std::uint64_t counted = walked.files > unscanned ? walked.files - unscanned : 0;
        if (current.missing && !current.cut_short) {
            current.files = 0;  // nothing there to scan
        } else if (told_files) {
            // The scanner's own count: a file each record.
            current.files = FilesScanned(
                told, current.cut_short || current.failed || current.time_budget_ran_out);
        } else if (current.cut_short || current.failed || current.time_budget_ran_out) {
            current.files = FilesScanned(matched, true);
        } else if (!walked.finished) {
            current.files = FilesScanned(std::max(counted, matched), true);
        } else {
            current.files = counted;
        }
    }

    // False when the scanner could not be started on a target after it compiled the rules:
    // deleted or quarantined mid-run, this target fails as an exit code would, and the
    // report of the others is still written. Any other start failure is the job's.
    // `list`: the files to scan are listed there; `file`: one file of the target alone.
    bool start_target_child(const std::string& compiled_path, target_outcome& current, bool folder,
                            ScanChannel channel, const std::string& list = {},
                            const std::string& file = {}) {
        try {
            ScanTarget target = !list.empty()   ? ScanTarget{list, false, true}
                                : !file.empty() ? ScanTarget{file, false}
                                                : ScanTarget{current.target, folder};
            target.output = channel_arguments(channel, job_.with_strings);
            child_.emplace(job_, scan_command(cfg_.yr_path, cfg_.yara_path, compiled_path, target,
                                              style_, cfg_.options));
            return true;
        } catch (const std::system_error& e) {
            if (compiled_path.empty()) throw;
            current.failed = true;
            current.start_error = e.what();
            current.files = FilesScanned(0, true);
            return false;
        }
    }

    // The target's output read to its end, each match recorded and posted as its line
    // comes, and the child reaped. Returns how many files the scanner said it could not
    // scan.
    std::uint64_t read_target(target_outcome& current, RunEnd& run,
                              const SeenMatches* already = nullptr) {
        DiagnosticSorter sorter(current);
        std::uint64_t unscanned = 0;
        bool may_record = true;
        auto on_line = [&](std::string_view line) {
            LineClass result = classify_line(line, current.target);
            if (result.kind == LineKind::Blank) return;
            ++current.lines_count;
            if (result.kind == LineKind::Match && already && already->holds(result.threat)) return;
            if (result.kind == LineKind::Match) {
                if (const auto own = own_files_->kind_of(result.threat.file)) {
                    result.kind = LineKind::Excluded;
                    if (may_record) record_not_counted(current, std::move(result.threat), *own);
                }
            }
            if (is_unscanned_file_line(line)) ++unscanned;
            if (const std::optional<std::string> on = time_budget_line(line)) {
                current.time_budget_ran_out = true;
                current.time_budget_file = *on;
            }
            const bool outside_blocks = sorter.add(line, result.kind);
            if (result.kind != LineKind::Match || !outside_blocks || !may_record) return;
            run.matches.push_back(result.threat);
            run.threat_files.add(result.threat.file);
            job_.evidence->add_hit(result.threat.file, nullptr);
            ++current.match_count;
            job_.queue.push(match_message(run.matches.size(), result.threat));
        };
        const ReadEnd end = child_->read_to_end(on_line, may_record);
        child_.reset();
        current.exit = end.exit;
        note_leftover(current, end);
        if (classify_line(end.unfinished_line).kind != LineKind::Blank)
            current.unfinished_line = end.unfinished_line;
        current.settle();
        return unscanned;
    }

    // What a process left by the scanner wrote after the scanner's end is not the scanner's:
    // counted apart, and said, unless Stop ended the scanner (the run is stopped, and says so).
    static void note_leftover(target_outcome& current, const ReadEnd& end) {
        current.leftover_kept_writing = !end.exit.killed && (end.cut_off || end.leftover_lines > 0);
        current.leftover_lines = end.leftover_lines;
        current.leftover_cut_off = end.cut_off;
    }

    // The target's records read to their end: each file counted as it is told of, each rule
    // of it a match under the file's exact name, with its evidence. Returns the files told
    // of; `panicked`: the scanner said it panicked.
    std::uint64_t read_target_records(target_outcome& current, RunEnd& run, bool& panicked) {
        ChannelTarget records(
            current, *own_files_, job_.progress, [&](std::string_view file, RuleHit&& hit) {
                run.matches.push_back(file, hit);
                run.threat_files.add(file);
                job_.evidence->add_hit(file, &hit);
                job_.queue.push(
                    match_message(run.matches.size(), {std::move(hit.rule), std::string(file)}));
            });
        const ReadEnd end = child_->read_through([&](const auto& source) {
            // yr writes each record by itself, so a reader that keeps up would wake for
            // every file scanned: after a short read the pipe gets a moment to fill.
            bool short_read = false;
            ChannelReader reader([&](char* buffer, std::size_t size) {
                if (short_read) std::this_thread::sleep_for(RECORDS_GATHER_TIME);
                const std::size_t got = source(buffer, size);
                short_read = got > 0 && got < SHORT_READ_BYTES;
                return got;
            });
            reader.run(records);
        });
        child_.reset();
        current.exit = end.exit;
        note_leftover(current, end);
        current.settle();
        panicked = records.scanner_panicked();
        return records.files();
    }

    // yr panics at a name that is not valid UTF-8 in its records and ends there, the rest of
    // the target unscanned. What the records gave is kept; the target is scanned again on the
    // text channel, which gives such a name with U+FFFD for what can't be read. A match
    // already recorded is not recorded again. Returns what read_target does.
    std::uint64_t rescan_on_text(const std::string& compiled_path, target_outcome& current,
                                 RunEnd& run, bool folder) {
        post(MessageTag::warning, std::string(RESCAN_ON_TEXT_MESSAGE));
        const SeenMatches already(run.matches, current);
        // Its errors are the text's to tell now: the panic was the records' alone.
        current.error_count = 0;
        current.first_error.clear();
        current.error_lines = capped_lines();
        current.diagnostics = capped_lines();
        current.rule_warnings = capped_lines(MAX_RULE_WARNING_LINES);
        current.leftover_kept_writing = false;
        current.failed = false;
        if (!start_target_child(compiled_path, current, folder, ScanChannel::text)) return 0;
        return read_target(current, run, &already);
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

    // yr's time budget ran out on the target when one of its error lines says so (the
    // records' reader keeps them with the target's errors).
    static void note_time_budget(target_outcome& current) {
        if (current.time_budget_ran_out) return;
        for (const std::string& line : current.error_lines.lines) {
            if (const std::optional<std::string> on = time_budget_line(line)) {
                current.time_budget_ran_out = true;
                current.time_budget_file = *on;
                return;
            }
        }
    }

    // The walk's judge of each file, when the options leave some out; none otherwise.
    FileJudge judge() {
        if (!selection_.judges()) return {};
        return [this](const std::string& path, const std::string& relative) {
            return selection_.judge(path, relative);
        };
    }

    // Walks the target, writing the files the scan takes in into the list; a Stop ends it.
    FileCount list_target(const target_outcome& current, bool folder) {
        if (list_path_.empty()) {
            list_folder_ = CompiledRulesFile::choose(
                {cfg_.output_dir, CompiledRulesFile::system_temp_folder()}, style_);
            if (!list_folder_) throw std::runtime_error("no folder takes the scan list");
            list_path_ = join_path(list_folder_->folder(), "scan-list.txt", style_);
        }
        selection_.begin_list(list_path_);
        FileCount walked = count_scannable_files(
            current.target, folder ? SCANNER_MAX_DEPTH : 0,
            [this] { return job_.stop.stop_requested(); }, judge());
        selection_.end_list();
        return walked;
    }

    JobState& job_;
    const ScanConfig& cfg_;
    PathStyle style_;
    // The scanner's output the job reads: its records when it has them, else its text.
    ScanChannel channel_ = ScanChannel::text;
    ScanSelection selection_{cfg_.options, style_};
    std::optional<CompiledRulesFile> list_folder_;  // a private folder for the scan list
    std::string list_path_;
    std::optional<JobChild> child_;      // the child running now, until it is reaped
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
    job.phase = JobPhase::done;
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
    // the rules, compiling, scanning), but not once its reports are begun: they no longer
    // change, and read as the run ended (see scan_and_report). Never waits for room: the UI
    // thread must not block on its own pump.
    if (end_job_child(state) && state.phase == JobPhase::scanning)
        state.queue.push_now({MessageTag::warning, "[!] Scan aborted by user."});
}

void end_scan_job_on_close(JobState& state) noexcept {
    try {
        end_job_child(state);
    } catch (...) {
    }
}

}  // namespace qvr
