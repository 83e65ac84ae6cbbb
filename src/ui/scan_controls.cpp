// Start, Stop, the message pump and the close handler.
#include <QAbstractAnimation>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "scan/job_session.h"
#include "scan/rescan_report.h"
#include "scan/scan_job.h"
#include "scan/start_checks.h"
#include "settings/config_store.h"
#include "ui/options_panel.h"
#include "ui/qt_text.h"
#include "ui/qvr_gui.h"

namespace qvr {
namespace {

// The pump stops appending after this much of a tick, so that input and painting get
// their turn during a flood; what is left waits, in order, for the next tick.
constexpr std::chrono::milliseconds kPumpBudget{15};
// Messages taken off the queue at a time, between looks at the clock.
constexpr std::size_t kPumpChunk = 256;

// Start's refusal as its "Error" dialog says it: a report folder's problem names the folder
// and the system's reason where there is one, so that the user knows which one to change.
QString refusal_text(const StartRefusal& refusal, const ScanConfig& cfg) {
    QString text = QString::fromStdString(start_problem_text(refusal.problem));
    switch (refusal.problem) {
        case StartProblem::report_folder_name_trailing:
        case StartProblem::report_folder_no_drive:
        case StartProblem::report_folder_unusable:
        case StartProblem::report_folder_not_writable:
            text += QStringLiteral("\n") + QDir::toNativeSeparators(qstr(cfg.output_dir));
            if (refusal.error)
                text += QStringLiteral("\n") + QString::fromLocal8Bit(refusal.error.message());
            break;
        default:
            break;
    }
    if (!refusal.detail.empty()) text += QStringLiteral("\n") + qstr(refusal.detail);
    return text;
}

}  // namespace

void QVRGui::set_controls(ControlState state) {
    const bool scanning = state == ControlState::scanning;
    btn_start->setEnabled(!scanning);
    btn_rescan->setEnabled(!scanning && !last_hits_report_.empty());
    btn_stop->setEnabled(scanning);
    progress->setRange(0, scanning ? 0 : 1);  // 0..0 is the moving (indeterminate) bar
    // The style's busy animation (a child of the bar) outlives the indeterminate range and
    // would repaint the still bar forever; ending it lets the next Start begin a fresh one.
    if (!scanning) {
        for (QAbstractAnimation* a : progress->findChildren<QAbstractAnimation*>()) {
            a->stop();
            a->deleteLater();
        }
    }
    lbl_status->setText(state == ControlState::idle       ? QStringLiteral("Ready")
                        : state == ControlState::scanning ? QStringLiteral("Scanning system...")
                                                          : QStringLiteral("Aborted"));
    if (state == ControlState::idle) {
        scan_started_.reset();
        lbl_elapsed->clear();
    }
}

void QVRGui::start_scan() {
    _start_scan(std::nullopt);
}

void QVRGui::rescan_hits() {
    if (session_.state().is_running) return;
    if (last_hits_report_.empty()) {
        dialogs_->warning(this, QStringLiteral("Re-scan Hits"),
                          QStringLiteral("No run with hits to re-scan yet."));
        return;
    }
    RescanFiles hits = hit_files_of_report(last_hits_report_);
    if (!hits.problem.empty() || hits.files.empty()) {
        dialogs_->warning(this, QStringLiteral("Re-scan Hits"),
                          QStringLiteral("The last run's report can't be re-scanned:\n%1\n%2")
                              .arg(QDir::toNativeSeparators(qstr(last_hits_report_)),
                                   hits.problem.empty() ? QStringLiteral("it lists no hits")
                                                        : qstr(hits.problem)));
        return;
    }
    _start_scan(std::move(hits.files));
}

void QVRGui::_start_scan(const std::optional<std::vector<std::string>>& targets) {
    const ScanConfig fields = _collect_config();
    ScanConfig cfg = fields;
    if (targets) cfg.targets = *targets;
    if (session_.state().is_running) return;

    if (const std::optional<std::string> problem = options_panel->input_problem()) {
        dialogs_->warning(this, QStringLiteral("Error"),
                          QStringLiteral("A scan option can't be used:\n") + qstr(*problem));
        return;
    }
    if (const std::optional<StartRefusal> refusal = check_start(cfg)) {
        dialogs_->warning(this, QStringLiteral("Error"), refusal_text(*refusal, cfg));
        return;
    }

    const SettingsSave saved = settings_.save(fields);

    set_controls(ControlState::scanning);
    clear_console();
    print_banner();
    // A settings file kept aside, or saved nowhere: said where the user looks, not only on
    // standard output.
    for (const std::string& notice : saved.notices)
        write_console(qstr(notice), MessageTag::warning);
    if (!saved.failure.empty()) {
        write_console(QStringLiteral("[!] Config save failed: ") + qstr(saved.failure),
                      MessageTag::warning);
    }
    scan_started_ = clock_();
    scan_targets_ = cfg.targets.size();

    auto state = std::make_shared<JobState>();
    results->follow_job(state->evidence);
    state->settings_files = settings_.paths();
    // Woken by the queue when messages begin to wait; the timer only keeps the elapsed
    // label going. Cleared before the window goes (the session's end).
    session_.set_notify(
        [this] { QMetaObject::invokeMethod(this, &QVRGui::check_queue, Qt::QueuedConnection); });
    try {
        // Begins once the job before it (stopped, perhaps still writing its reports) has
        // ended, so two jobs never run side by side; the window does not wait.
        session_.start(std::move(state), cfg, thread_launcher_, &QVRGui::_scan_worker);
        _update_elapsed();
        pump_->start(kPumpPeriodMs);
    } catch (const std::exception& e) {
        set_controls(ControlState::idle);
        write_console(QStringLiteral("[!] Execution Error: ") + QString::fromLocal8Bit(e.what()),
                      MessageTag::warning);
    }
}

void QVRGui::_scan_worker(std::shared_ptr<JobState> state, ScanConfig cfg) {
    run_scan_job(std::move(state), std::move(cfg));
}

void QVRGui::stop_job() {
    session_.stop();
    set_controls(ControlState::stopping);
}

void QVRGui::check_queue() {
    _update_elapsed();
    const auto deadline = std::chrono::steady_clock::now() + kPumpBudget;
    std::vector<ConsoleMessage> chunk;
    bool more = true;
    while (more && std::chrono::steady_clock::now() < deadline) {
        chunk.clear();
        more = session_.take(chunk, kPumpChunk);
        console->write_console_batch(chunk);
        results->take_messages(chunk);
    }
    // The done marker is its job's last message: all before it is shown by now.
    if (session_.done() && scan_started_) {
        // A run with hits can have them scanned again.
        const JobResult& result = session_.result();
        last_hits_report_ = result.threats > 0 ? result.json_report : std::string();
        set_controls(ControlState::idle);
    }
    // A backlog gets the next tick as soon as the events waiting meanwhile are handled.
    // Once the job's end is shown (the start time is cleared with it) nothing more comes,
    // so the pump sleeps until the next Start.
    if (more) {
        pump_->start(0);
    } else if (scan_started_) {
        pump_->start(kPumpPeriodMs);
    } else {
        pump_->stop();
    }
}

void QVRGui::closeEvent(QCloseEvent* event) {
    _on_close();
    event->accept();
}

void QVRGui::_on_close() {
    settings_.save(_collect_config());
    pump_->stop();
    // A job past its last target has no scanner left and only writes its reports: the
    // program outlives the window until they are on disk (wait_for_reports). One that still
    // scanned is not waited for: its scanner, or what it started, may not go quietly.
    keep_reports_ = session_.phase() == JobPhase::writing_reports;
    // The window goes without waiting for the worker, which must not wait for it either.
    session_.close();
}

void QVRGui::wait_for_reports() {
    if (keep_reports_) {
        session_.join();
    } else {
        session_.let_go();
    }
}

int exec_keeping_reports(QVRGui& window) {
    const int code = QApplication::exec();
    window.wait_for_reports();
    return code;
}

}  // namespace qvr
