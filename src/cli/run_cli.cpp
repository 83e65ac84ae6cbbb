#include "cli/run_cli.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/product.h"
#include "cli/cli_options.h"
#include "cli/exit_status.h"
#include "cli/line_printer.h"
#include "cli/output_thread.h"
#include "cli/status_line.h"
#include "platform/console_output.h"
#include "platform/fs_path.h"
#include "platform/paths.h"
#include "platform/stop_requests.h"
#include "scan/elapsed_notices.h"
#include "scan/job_session.h"
#include "scan/scan_job.h"
#include "scan/start_checks.h"
#include "scan/visible_text.h"

namespace qvr::cli {
namespace {

void say_error(const std::string& text) {
    std::fprintf(stderr, "qvr-scan: %s\n", text.c_str());
    std::fflush(stderr);
}

// The window's reason for a refused Start, put the way a command line reads.
std::string refusal_text(const StartRefusal& refusal, const ScanConfig& cfg) {
    switch (refusal.problem) {
        case StartProblem::scanner_missing:
            return "the scanner does not exist: " + cfg.yr_path;
        case StartProblem::scanner_folder:
            return "the scanner must be a program (yr.exe), not a folder: " + cfg.yr_path;
        case StartProblem::scanner_batch_file:
            return "the scanner must be a program (yr.exe), not a batch file (.bat, .cmd): " +
                   cfg.yr_path;
        case StartProblem::rules_missing:
            return "the rules do not exist: " + cfg.yara_path;
        case StartProblem::no_target:
            return "no target: name at least one TARGET";
        case StartProblem::no_report_folder:
            return "no report folder: give --report-dir DIR";
        case StartProblem::report_folder_name_trailing:
            return "a folder name in the report folder ends in a space or a dot, which Windows "
                   "drops: give it without them: " +
                   cfg.output_dir;
        case StartProblem::report_folder_no_drive:
            return "the report folder's drive does not exist: " + cfg.output_dir;
        case StartProblem::report_folder_unusable:
            return "the report folder can't be created: " + normalize_path(cfg.output_dir) + ": " +
                   refusal.error.message();
        case StartProblem::report_folder_not_writable:
            return "the report folder can't be written to: " + normalize_path(cfg.output_dir) +
                   ": " + refusal.error.message();
        case StartProblem::options_invalid:
        case StartProblem::options_need_newer_scanner:
            return refusal.detail;
    }
    return {};
}

// The refusals that mean the reports could not be written, as opposed to bad usage.
bool reports_unwritable(StartProblem problem) {
    return problem == StartProblem::report_folder_no_drive ||
           problem == StartProblem::report_folder_unusable ||
           problem == StartProblem::report_folder_not_writable;
}

bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(to_fs_path(path), error);
}

// How long a stop still waits for a reader that does not read before its lines are
// dropped from standard output.
constexpr std::chrono::seconds kOutputGrace{1};

// How long the wait for the job's next messages lasts before it looks again; messages and
// the done marker end it at once.
constexpr std::chrono::seconds kQuietWait{1};

// Runs the job on a worker thread and hands its messages to standard output as they come,
// until its done marker.
JobResult run_job(std::shared_ptr<JobState> state, const ScanConfig& cfg,
                  const LinePrinter& printer, OutputThread& out) {
    JobSession session;
    session.start(std::move(state), cfg);
    std::vector<ConsoleMessage> batch;
    while (!session.done()) {
        batch.clear();
        session.take(batch, 1024, kQuietWait);
        if (!batch.empty()) out.put(printer.text_of(batch));
    }
    session.join();
    return session.result();
}

}  // namespace

int run_cli(const std::vector<std::string>& args) {
    const CliRequest request = parse_arguments(args);
    switch (request.action) {
        case CliRequest::Action::help:
            std::fputs(help_text().c_str(), stdout);
            return kCompleteClean;
        case CliRequest::Action::version:
            std::printf("qvr-scan %s (%s)\n", APP_VERSION, APP_TITLE);
            return kCompleteClean;
        case CliRequest::Action::usage_error:
            say_error(request.error);
            std::fprintf(stderr, "%s\nTry 'qvr-scan --help' for more.\n", usage_line().c_str());
            return kUsage;
        case CliRequest::Action::scan:
            break;
    }
    for (const std::string& notice : request.notices) say_error(notice);
    const ScanConfig& cfg = request.config;
    if (const std::optional<StartRefusal> refusal = check_start(cfg)) {
        say_error(refusal_text(*refusal, cfg));
        return reports_unwritable(refusal->problem) ? kReportsNotWritten : kUsage;
    }
    // Handed to the scanner all the same, as the window does: its own error about the
    // target goes into the reports, which then say what was not scanned.
    bool missing_target = false;
    for (const std::string& target : cfg.targets) {
        if (exists(target)) continue;
        if (target.find('\n') != std::string::npos) {
            say_error(
                "the target does not exist, and its name holds a line break: not scanned "
                "(the reports name it): " +
                visible_text(target));
            missing_target = true;
            continue;
        }
        say_error("the target does not exist (scanned all the same, so the reports name it): " +
                  visible_text(target));
        // No Windows name holds '"': this one came from "C:\dir\" on the command line, whose
        // backslash the C runtime's rule takes as escaping the closing quote.
        if (native_path_style() == PathStyle::windows && target.find('"') != std::string::npos)
            say_error(
                "hint: a quoted path ending in a backslash (\"C:\\dir\\\") loses its "
                "closing quote; end it with two backslashes or none (\"C:\\dir\")");
        missing_target = true;
    }

    const bool out_is_terminal = prepare_console_output();
    LinePrinter printer(stdout, use_colour(out_is_terminal, std::getenv("NO_COLOR")));
    // Progress where someone watches: on standard error when it is a terminal, out of the
    // way of the lines when standard output is one too.
    const bool show_status = standard_error_is_terminal();
    StatusLine status_line(stderr);
    // Written by a thread of its own: a reader that does not read holds only that thread.
    OutputThread out([&](const std::string& text) {
        if (!show_status || !out_is_terminal) return printer.write_out(text);
        return status_line.clear_for([&] { return printer.write_out(text); });
    });
    auto state = std::make_shared<JobState>();
    // The settings file read is ours: a match in it is no threat.
    if (!request.config_file.empty()) state->settings_files.push_back(request.config_file);
    state->with_strings = request.with_strings;
    // A stop request (Ctrl+C, SIGTERM, SIGHUP, the console's close) is the window's Stop, and
    // lets go of a reader that does not read; watched until the last line is out.
    StopRequests stops([state, &out] {
        stop_scan_job(*state);
        out.let_go(kOutputGrace);
    });
    out.start();
    const auto line = [&](MessageTag tag, std::string text) {
        out.put(printer.text_of({ConsoleMessage{tag, std::move(text)}}));
    };
    line(MessageTag::header, std::string(40, '=') + "\n" + APP_TITLE + "\n" + std::string(40, '='));
    std::optional<ElapsedNotices> status_ticks;
    if (show_status) {
        status_ticks.emplace(std::chrono::milliseconds(250), [&](auto elapsed) {
            status_line.show(
                status_text(state->progress.snapshot(), state->targets_started, cfg.targets.size(),
                            std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)));
        });
    }
    const JobResult result = run_job(state, cfg, printer, out);
    status_ticks.reset();
    if (show_status) status_line.clear();
    stops.work_done();
    if (!result.text_report.empty())
        line(MessageTag::none, "Text Report   : " + result.text_report);
    if (!result.json_report.empty())
        line(MessageTag::none, "JSON Report   : " + result.json_report);
    if (!result.failure.empty()) say_error(result.failure);
    const int status = exit_status_of(result, missing_target);
    if (!out.finish()) {
        // Stopped while the reader of standard output does not read: the reports are
        // written, and nothing can end the write it holds, so leave without it.
        std::fflush(stderr);
        std::_Exit(status);
    }
    return status;
}

}  // namespace qvr::cli
