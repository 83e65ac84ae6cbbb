#pragma once
// The Results view: the run's hits in a table beside the console, a filter over them, the
// selected hit's details, and actions on the selected hits (reveal, copies, export). The
// one header of the results library for the rest of the program.

#include <QString>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "scan/scan_types.h"
#include "storage/byte_log.h"
#include "ui/results/hit_evidence_source.h"
#include "ui/results/hit_feed.h"
#include "ui/results/live_evidence_source.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QTimer;

namespace qvr {

class HitDetails;
class ResultsModel;

class ResultsView final : public QWidget {
    Q_OBJECT

  public:
    explicit ResultsView(QWidget* parent = nullptr, ByteLog::Limits limits = {});
    ~ResultsView() override;

    // What the view asks of the window: a file name to export to (empty: cancelled; the
    // suggestion is a name), and a warning to show.
    std::function<QString(const QString& suggested)> ask_save_path;
    std::function<void(const QString& title, const QString& text)> warn;
    // Where copied text goes (the clipboard).
    std::function<void(const QString& text)> copy_text;

    // The hits among a batch of the job's messages, in order.
    void take_messages(const std::vector<ConsoleMessage>& messages);
    void add_hit(std::uint64_t number, const std::string& rule, const std::string& file,
                 const std::string& target);
    void set_evidence(std::shared_ptr<const EvidenceSource> evidence);
    // Evidence from the job that has just started: what it learns is shown as it comes,
    // looked for with each batch of messages.
    void follow_job(std::shared_ptr<const LiveEvidence> evidence);
    void evidence_changed();
    // Cleared at Start with the console.
    void clear();

    // Actions on the selected hits.
    void reveal_selected();
    void copy_paths();
    void copy_sha256();
    void copy_rules();
    void copy_rows();
    // Asks for a file and writes the rows shown there (CSV, or JSON Lines by the name).
    void export_shown();
    // Whether an export is being written.
    bool exporting() const { return export_ != nullptr; }

    ResultsModel* model() const { return model_; }
    QTableView* table() const { return table_; }
    QLineEdit* filter_box() const { return filter_; }
    QLabel* count_label() const { return count_; }
    HitDetails* details() const { return details_; }
    QPushButton* export_button() const { return export_button_; }

  signals:
    // The folder of this file (exact name) is to be shown in the file manager.
    void reveal_requested(const QString& file);
    // An export ended: written (error empty), cancelled, or failed.
    void export_finished(const QString& path, const QString& error);

  private:
    // An export being written on a thread of its own.
    struct Export {
        QString path;
        std::size_t total = 0;
        std::atomic<std::size_t> written{0};
        std::atomic<bool> done{false};
        std::error_code error;  // the thread's, read once it is done
        std::jthread thread;    // last: joined before the rest goes
    };
    void update_count();
    void show_details();
    // The rows selected (the current one when none is), and their hits, in the order shown.
    std::vector<int> selected_rows() const;
    std::vector<std::size_t> selected_hits() const;
    // Whether this many rows may go to the clipboard; says why not when they may not.
    bool copy_allowed(std::size_t rows);
    void show_menu(const QPoint& global_pos);
    void poll_export();

    ResultsModel* model_ = nullptr;
    HitFeed feed_;
    QLineEdit* filter_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* export_button_ = nullptr;
    QTableView* table_ = nullptr;
    HitDetails* details_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QTimer* filter_delay_ = nullptr;
    QTimer* export_poll_ = nullptr;
    std::unique_ptr<Export> export_;
    std::shared_ptr<const LiveEvidenceSource> live_;  // the job followed, if any
    std::uint64_t live_seen_ = 0;                     // its version last shown
    std::optional<std::size_t> kept_hit_;             // the current hit across a new order
};

// The right panel's views: the console first, then the Results view, with Ctrl+1 and Ctrl+2
// to show each and Ctrl+E to export the Results view's rows, across the whole window.
QTabWidget* make_result_tabs(QWidget* console, ResultsView* results);

}  // namespace qvr
