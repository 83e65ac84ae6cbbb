// Start, Stop, the message pump and the close handler.
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <exception>

#include "scan/scan_job.h"
#include "settings/config_store.h"
#include "ui/qt_text.h"
#include "ui/qvr_gui.h"

namespace qvr {

void QVRGui::set_controls(ControlState state) {
    const bool scanning = state == ControlState::scanning;
    btn_start->setEnabled(!scanning);
    btn_stop->setEnabled(scanning);
    progress->setRange(0, scanning ? 0 : 1);  // 0..0 is the moving (indeterminate) bar
    lbl_status->setText(state == ControlState::idle       ? QStringLiteral("Ready")
                        : state == ControlState::scanning ? QStringLiteral("Scanning system...")
                                                          : QStringLiteral("Aborted"));
    if (state == ControlState::idle) {
        scan_started_.reset();
        lbl_elapsed->clear();
    }
}

void QVRGui::start_scan() {
    const ScanConfig cfg = _collect_config();
    if (job_->is_running) return;

    const auto exists = [](const std::string& path) {
        return !path.empty() && QFileInfo::exists(qstr(path));
    };
    const auto refuse = [this](const char* text) {
        dialogs_->warning(this, QStringLiteral("Error"), QString::fromUtf8(text));
    };
    if (!exists(cfg.yr_path)) return refuse("Please select a valid yr.exe path.");
    if (!exists(cfg.yara_path)) return refuse("Please select a valid YARA rule or folder.");
    if (cfg.targets.empty()) return refuse("Please add at least one scan target.");
    if (cfg.output_dir.empty()) return refuse("Please specify an output folder.");

    // A folder that can't be made (a file of that name, no permission) ends Start quietly.
    const QString output_dir = qstr(cfg.output_dir);
    if (!QDir().mkpath(output_dir) || !QFileInfo(output_dir).isDir()) return;

    const std::string save_failure = settings_.save(cfg);

    set_controls(ControlState::scanning);
    clear_console();
    print_banner();
    // Saved nowhere: said where the user looks, not only on standard output.
    if (!save_failure.empty()) {
        write_console(QStringLiteral("[!] Config save failed: ") + qstr(save_failure),
                      MessageTag::warning);
    }
    scan_started_ = clock_();
    scan_targets_ = cfg.targets.size();

    // A job state of its own: a stopped worker still finishing keeps the old one and can
    // neither clear this job's flag nor reach its console or controls.
    auto state = std::make_shared<JobState>();
    state->is_running = true;
    job_ = state;
    _update_elapsed();
    try {
        thread_launcher_([state, cfg] { _scan_worker(state, cfg); });
    } catch (const std::exception& e) {
        state->is_running = false;
        set_controls(ControlState::idle);
        write_console(QStringLiteral("[!] Execution Error: ") + QString::fromLocal8Bit(e.what()),
                      MessageTag::warning);
    }
}

void QVRGui::_scan_worker(std::shared_ptr<JobState> state, ScanConfig cfg) {
    run_scan_job(std::move(state), std::move(cfg));
}

void QVRGui::stop_job() {
    stop_scan_job(*job_);
    set_controls(ControlState::stopping);
}

void QVRGui::check_queue() {
    _update_elapsed();
    std::vector<ConsoleMessage> batch = job_->queue.take_all();
    if (batch.empty()) return;
    // One append and one scroll per tick, however many messages waited.
    console->write_console_batch(batch);
    for (const ConsoleMessage& m : batch) {
        if (m.done) set_controls(ControlState::idle);
    }
}

void QVRGui::closeEvent(QCloseEvent* event) {
    _on_close();
    event->accept();
}

void QVRGui::_on_close() {
    settings_.save(_collect_config());
    pump_->stop();
    end_scan_job_on_close(*job_);
}

}  // namespace qvr
