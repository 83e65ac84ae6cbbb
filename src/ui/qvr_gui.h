#pragma once
// The main window: the input panel on the left, the controls and the console on the right.

#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "scan/job_session.h"
#include "scan/scan_job.h"
#include "scan/scan_types.h"
#include "scan/scan_worker.h"
#include "settings/config_store.h"
#include "settings/settings_files.h"
#include "ui/console/watermarked_textbox.h"
#include "ui/dialogs.h"
#include "ui/output_export.h"
#include "ui/results/results_view.h"

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTimer;

namespace qvr {

class OptionsPanel;

class QVRGui : public QMainWindow {
    Q_OBJECT

  public:
    // `app_dir` is where cert_logo.png is looked for; `config_path` is the settings file;
    // `user_config_path` the per-user settings file used when `config_path` can't be written
    // (empty: none). Production passes its own; tests point them into a folder of their own.
    explicit QVRGui(std::string app_dir = app_base_path(), std::string config_path = CONFIG_PATH(),
                    std::string user_config_path = {}, QWidget* parent = nullptr);
    // The same with the settings' places given whole (an installed program's, kept per user).
    QVRGui(std::string app_dir, SettingsFiles settings, QWidget* parent = nullptr);
    ~QVRGui() override;

    void write_console(const QString& text, MessageTag tag = MessageTag::none);
    void clear_console();
    void print_banner();

    // Fills the empty fields and the target list from the settings file.
    void _load_config_into_ui();
    // The choices the widgets hold now: the three fields trimmed, the targets as listed.
    ScanConfig _collect_config() const;

    // Body of a job's worker thread. Static: it uses only its own job state, never the
    // window, which may be gone while a stopped worker still finishes.
    static void _scan_worker(std::shared_ptr<JobState> state, ScanConfig cfg);

    // Starts `work` on a thread and hands it over to the job's ScanWorker; throws
    // std::system_error when no thread can be started.
    using ThreadLauncher = ScanWorker::Launcher;

    // Appends each path the list doesn't hold with exactly the same text, in order.
    void _add_targets(const QStringList& paths);

    // The clock of the elapsed label.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Seams for tests: dialogs answered in advance, a recorded folder opener, a held worker,
    // a clock set by hand.
    void set_dialogs(std::unique_ptr<DialogProvider> dialogs);
    void set_folder_opener(FolderOpener opener);
    void set_thread_launcher(ThreadLauncher launcher);
    void set_clock(Clock clock);

    // State of the job started last (a fresh one for each Start; an idle one before).
    const std::shared_ptr<JobState>& job() const { return session_.shared_state(); }

    // After the window has closed, as the program ends: returns once the job that was past
    // its scanning when the window closed (writing its reports) has ended, so its reports
    // are on disk; at once when there was none. A job closed while it still scanned is not
    // waited for: its worker is let go and ends with the process.
    void wait_for_reports();

    const std::string app_path;

    // Widgets, named as the rest of the window code refers to them (also their objectName).
    QScrollArea* left_frame = nullptr;
    QFrame* right_frame = nullptr;
    QLabel* logo_badge = nullptr;
    QPixmap logo_img;  // the scaled logo while it is shown; null with the text badge
    QLineEdit* txt_yr_path = nullptr;
    QLineEdit* txt_yara = nullptr;
    QLineEdit* txt_output = nullptr;
    OptionsPanel* options_panel = nullptr;  // the scan options, folded under one toggle
    QListWidget* targets_listbox = nullptr;
    QPushButton* btn_start = nullptr;
    QPushButton* btn_stop = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_report = nullptr;
    QPushButton* btn_rescan = nullptr;  // re-scans the last run's hit files; enabled after hits
    WatermarkedTextbox* console = nullptr;
    QTabWidget* views = nullptr;     // the console, then the Results view
    ResultsView* results = nullptr;  // the run's hits in a table
    QLabel* lbl_status = nullptr;
    QLabel* lbl_elapsed = nullptr;  // time since Start and the running target; empty at Idle
    QProgressBar* progress = nullptr;

  public slots:
    void start_scan();
    // Scans exactly the files of the last run's hits again, with the current rules and
    // options, as a new run with its own reports (read from that run's JSON report).
    void rescan_hits();
    void stop_job();
    // The message pump: runs every 100 ms on the UI thread from Start until the job's end
    // is shown.
    void check_queue();
    void save_output();
    void open_output_folder();
    void _browse_yr_path();
    void _browse_yara_folder();
    void _browse_yara_file();
    void _browse_output();
    void _add_target();
    void _remove_target();
    void _clear_targets();
    // Opens the folder of a matched file (Ctrl+double-click on a match in the console, or
    // Open Folder in its context menu); says so when no file manager could.
    void _reveal_match(const QString& file);
    // Whether a Save Output is still writing (its progress shown after a moment).
    bool saving_output() const;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    enum class ControlState { idle, scanning, stopping };
    static constexpr int kPumpPeriodMs = 100;

    void _on_close();
    // Start with the fields' choices, or with `targets` in place of the target list (the
    // list and the settings keep the user's targets).
    void _start_scan(const std::optional<std::vector<std::string>>& targets);
    std::string last_hits_report_;  // the JSON report of the last run with hits, or empty
    void set_controls(ControlState state);
    QWidget* _build_left_panel();
    QWidget* _build_right_panel();
    QLabel* _build_logo_badge();
    QString logo_path() const;
    void _setup_keyboard();
    // Refreshes the elapsed label while a job runs; called by the pump.
    void _update_elapsed();
    void pick_file_into(QLineEdit* field, const QString& title, const QString& filter);
    void pick_folder_into(QLineEdit* field, const QString& title);
    void finish_save_output(const OutputExport::Outcome& outcome);
    // Size and minimum within the screen's free area (a taskbar, a large scale factor).
    void fit_to_screen();
    // Copy refused a selection too large for the clipboard: offers Save Output instead.
    void offer_save_output(quint64 selected_bytes);

    SettingsFiles settings_;
    QTimer* pump_ = nullptr;
    std::unique_ptr<DialogProvider> dialogs_;
    FolderOpener folder_opener_;
    ThreadLauncher thread_launcher_;
    Clock clock_;
    std::optional<std::chrono::steady_clock::time_point> scan_started_;  // none at Idle
    std::size_t scan_targets_ = 0;  // targets of the job started last
    // The job started last (an idle one before the first Start) and its worker, which waits
    // for the one before it. Joined when the window goes (or by wait_for_reports()).
    JobSession session_;
    bool keep_reports_ = false;  // closed while the last job wrote its reports
    // The last Save Output; goes before the console, whose store it may still read.
    std::unique_ptr<OutputExport> output_export_;
    QString last_save_folder_;  // where Save Output wrote last; empty before
};

// The program's main loop: runs the event loop, then waits for the reports of a job that
// was writing them when the window closed. Returns the event loop's exit code.
int exec_keeping_reports(QVRGui& window);

}  // namespace qvr
