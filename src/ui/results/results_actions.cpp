// What can be done with the selected hits: reveal their folders, copy their paths, digests,
// rules or rows, and export the rows shown; by the context menu, by keys, and by the tabs'
// window-wide keys.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <set>
#include <string>

#include "scan/report.h"
#include "ui/results/hit_export.h"
#include "ui/results/hit_query.h"
#include "ui/results/results_model.h"
#include "ui/results/results_view.h"

namespace qvr {
namespace {

// More folders than this at once would bury the desktop in file-manager windows.
constexpr std::size_t kMaxRevealed = 10;
// More rows than this are exported, not copied: the clipboard would hold the window.
constexpr std::size_t kMaxCopiedRows = 100000;

// Takes the text as UTF-8 and copies it, so the QString outlives the view it came from; the length
// is passed because a string_view need not end in a null.
QString text_of(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

// Picks the first selected file of each folder, so ten hits in one folder ask for one reveal.
// Nothing is emitted until the whole selection has passed the limit: with too many folders none is
// opened, rather than the first few.
void ResultsView::reveal_selected() {
    std::vector<QString> files;
    std::set<QString> folders;
    for (const std::size_t hit : selected_hits()) {
        const QString file = text_of(model_->hit(hit).file);
        // The folder is worked out from the text alone, without touching the disk, so files that
        // are gone by now still count. fromNativeSeparators lets path() split Windows names at
        // their backslashes.
        if (folders.insert(QFileInfo(QDir::fromNativeSeparators(file)).path()).second)
            files.push_back(file);
        // The eleventh folder settles the matter, so a huge selection isn't walked any further.
        if (files.size() > kMaxRevealed) break;
    }
    if (files.size() > kMaxRevealed) {
        warn(QStringLiteral("Reveal"),
             QStringLiteral("The selected hits lie in more than %1 folders; select fewer.")
                 .arg(kMaxRevealed));
        return;
    }
    for (const QString& file : files) emit reveal_requested(file);
}

// Gives the warning itself, so a caller only has to return on false. Exactly 100000 rows still
// pass.
bool ResultsView::copy_allowed(std::size_t rows) {
    if (rows <= kMaxCopiedRows) return true;
    warn(QStringLiteral("Copy"),
         QStringLiteral("%1 rows are too many to copy; export them instead.")
             .arg(text_of(group_digits(rows))));
    return false;
}

// Copies the exact names, unlike copy_rows, which takes the displayed form. Two hits in one file
// give its path twice, and an empty selection leaves the clipboard as it was.
void ResultsView::copy_paths() {
    const std::vector<std::size_t> hits = selected_hits();
    if (!copy_allowed(hits.size())) return;
    QStringList lines;
    for (const std::size_t hit : hits) lines << text_of(model_->hit(hit).file);
    if (!lines.isEmpty()) copy_text(lines.join(QLatin1Char('\n')));
}

void ResultsView::copy_rules() {
    const std::vector<std::size_t> hits = selected_hits();
    if (!copy_allowed(hits.size())) return;
    QStringList lines;
    for (const std::size_t hit : hits) lines << text_of(model_->hit(hit).rule);
    if (!lines.isEmpty()) copy_text(lines.join(QLatin1Char('\n')));
}

void ResultsView::copy_sha256() {
    const std::vector<std::size_t> hits = selected_hits();
    if (!copy_allowed(hits.size())) return;
    QStringList lines;
    for (const std::size_t hit : hits) {
        const std::optional<HitEvidence> ev = model_->evidence(hit);
        const std::string sha = hit_cell(HitColumn::sha256, model_->hit(hit), ev ? &*ev : nullptr);
        // Hits with no digest known are left out, so there may be fewer lines than selected hits,
        // and with no digest at all the clipboard isn't touched.
        if (!sha.empty()) lines << text_of(sha);
    }
    if (!lines.isEmpty()) copy_text(lines.join(QLatin1Char('\n')));
}

void ResultsView::copy_rows() {
    // These are table rows, not hit indices: the cells come from the model by row, while the other
    // copy actions go by hit.
    const std::vector<int> rows = selected_rows();
    if (!copy_allowed(rows.size())) return;
    // As the table shows them, a tab between cells: names written as the console writes
    // them, so no tab or line break inside a name breaks the rows apart.
    QStringList lines;
    for (const int row : rows) {
        QStringList cells;
        for (int c = 0; c < HIT_COLUMNS; ++c)
            cells << model_->index(row, c).data(Qt::DisplayRole).toString();
        lines << cells.join(QLatin1Char('\t'));
    }
    if (!lines.isEmpty()) copy_text(lines.join(QLatin1Char('\n')));
}

// The menu lives on the stack and exec() blocks until it closes, so the captured references stay
// valid. The selection is read once to enable the actions, and each action reads it again when it
// runs.
void ResultsView::show_menu(const QPoint& global_pos) {
    const std::vector<std::size_t> hits = selected_hits();
    QMenu menu(this);
    const auto add = [&](const QString& text, void (ResultsView::*action)(), QKeySequence keys) {
        QAction* a = menu.addAction(text, this, action);
        a->setShortcut(keys);
        a->setEnabled(!hits.empty());
        return a;
    };
    add(QStringLiteral("Reveal in File Manager"), &ResultsView::reveal_selected,
        QKeySequence(Qt::CTRL | Qt::Key_Return));
    menu.addSeparator();
    add(QStringLiteral("Copy Path"), &ResultsView::copy_paths,
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    add(QStringLiteral("Copy SHA-256"), &ResultsView::copy_sha256,
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H));
    add(QStringLiteral("Copy Rule"), &ResultsView::copy_rules,
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    add(hits.size() > 1 ? QStringLiteral("Copy Rows") : QStringLiteral("Copy Row"),
        &ResultsView::copy_rows, QKeySequence::Copy);
    menu.addSeparator();
    QAction* exp =
        menu.addAction(QStringLiteral("Export Shown Rows..."), this, &ResultsView::export_shown);
    exp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // Depends on the rows shown instead of the selection, so it can be enabled while the actions
    // above are greyed out.
    exp->setEnabled(model_->shown() > 0 && !exporting());
    menu.exec(global_pos);
}

// Starts an export and returns while a worker thread writes the file. Everything the worker reads
// is gathered here first: the row indices, a snapshot and a shared pointer to the evidence, so
// later changes to the store don't disturb it. From then on poll_export(), driven by a timer,
// shows the progress and cleans up. Only one export runs at a time.
void ResultsView::export_shown() {
    if (exporting()) return;
    if (model_->shown() == 0) {
        warn(QStringLiteral("Export"), QStringLiteral("There are no hits to export."));
        return;
    }
    const QString suggested =
        QStringLiteral("qvr_results_%1.csv")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path = ask_save_path(suggested);
    if (path.isEmpty()) return;

    auto job = std::make_unique<Export>();
    Export* e = job.get();
    e->path = path;
    std::vector<std::uint32_t> rows = model_->shown_hits();
    e->total = rows.size();
    // The ending of the chosen name decides: hits.jsonl is written as JSON Lines, hits.csv or a
    // name without an ending as CSV.
    const ExportFormat format = export_format_for(path.toStdString());
    // The worker keeps the raw pointer `e`. Moving the unique_ptr into export_ leaves the Export
    // at the same address, and poll_export() joins the thread before it destroys the object.
    e->thread = std::jthread([e, format, file = path.toStdString(), rows = std::move(rows),
                              hits = model_->snapshot(),
                              source = model_->shared_evidence()](std::stop_token stop) {
        e->error = export_hits(file, format, hits, rows, source.get(), stop, &e->written);
        // Has to come last: poll_export() takes it as the sign that `error` is final and that
        // join() will hardly wait.
        e->done = true;
    });
    export_ = std::move(job);
    export_button_->setText(QStringLiteral("Cancel Export"));
    export_button_->setAccessibleName(QStringLiteral("Cancel the export"));
    // Drops the click that starts an export before adding the one that cancels; otherwise one
    // click would do both.
    disconnect(export_button_, &QPushButton::clicked, this, nullptr);
    connect(export_button_, &QPushButton::clicked, this, [this] {
        // Only asks the worker to stop. The button and export_ stay as they are until
        // poll_export() sees `done`.
        if (export_) export_->thread.request_stop();
    });
    // Made on the first export and reused, so the timeout is connected only once.
    if (!export_poll_) {
        export_poll_ = new QTimer(this);
        export_poll_->setInterval(100);
        connect(export_poll_, &QTimer::timeout, this, &ResultsView::poll_export);
    }
    export_poll_->start();
    // Shows the progress at once instead of after the first 100 ms. A very short export may
    // already be done, and export_finished is then emitted before this function returns.
    poll_export();
}

// Runs on the window's thread, from the timer and once from export_shown(). While the worker is
// busy it only updates the count; after that it ends the export and gives the button back its
// first role.
void ResultsView::poll_export() {
    if (!export_) return;
    if (!export_->done) {
        count_->setText(QStringLiteral("Exporting %1 of %2 rows...")
                            .arg(text_of(group_digits(export_->written)),
                                 text_of(group_digits(export_->total))));
        return;
    }
    export_poll_->stop();
    export_->thread.join();
    // Empties export_ before the warning and the signal below, so a call that comes back here
    // meanwhile returns at the first check. `finished` keeps the path and the error alive until
    // the end.
    const std::unique_ptr<Export> finished = std::move(export_);
    export_button_->setText(QStringLiteral("Export..."));
    export_button_->setAccessibleName(QStringLiteral("Export the hits shown"));
    disconnect(export_button_, &QPushButton::clicked, this, nullptr);
    connect(export_button_, &QPushButton::clicked, this, &ResultsView::export_shown);
    update_count();
    QString error;
    // A stop the user asked for gets no warning box, only the text "cancelled" in the signal;
    // after a success that text is empty.
    if (finished->error == std::errc::operation_canceled) {
        error = QStringLiteral("cancelled");
    } else if (finished->error) {
        error = QString::fromLocal8Bit(finished->error.message());
        warn(QStringLiteral("Export"), QStringLiteral("The hits could not be written to\n%1\n%2")
                                           .arg(QDir::toNativeSeparators(finished->path), error));
    }
    emit export_finished(finished->path, error);
}

// Puts both views into a new tab widget and sets up the window-wide keys. The widget is returned
// without a parent, so the caller has to give it one or delete it; the shortcuts belong to it and
// go with it.
QTabWidget* make_result_tabs(QWidget* console, ResultsView* results) {
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("views"));
    tabs->setDocumentMode(true);
    tabs->setAccessibleName(QStringLiteral("Console and results"));
    tabs->tabBar()->setAccessibleName(QStringLiteral("Views"));
    struct View {
        QWidget* widget;
        const char* name;
        Qt::Key key;
    };
    const View views[] = {{console, "Console", Qt::Key_1}, {results, "Results", Qt::Key_2}};
    for (const View& v : views) {
        const QKeySequence keys(Qt::CTRL | v.key);
        const int at = tabs->addTab(v.widget, QString::fromLatin1(v.name));
        tabs->setTabToolTip(at, QString::fromLatin1(v.name) + QStringLiteral(" (") +
                                    keys.toString(QKeySequence::NativeText) + QLatin1Char(')'));
        auto* shortcut = new QShortcut(keys, tabs);
        // Works wherever the focus is in the window, so Ctrl+2 also leads from the console to the
        // results.
        shortcut->setContext(Qt::WindowShortcut);
        // A copy for the lambda, since `views` is gone by the time the shortcut fires.
        QWidget* widget = v.widget;
        QObject::connect(shortcut, &QShortcut::activated, tabs, [tabs, widget, results] {
            // The page has to be current before it can take the focus. For the results the table
            // gets it, so the arrow keys move through the hits at once.
            tabs->setCurrentWidget(widget);
            (widget == results ? static_cast<QWidget*>(results->table()) : widget)
                ->setFocus(Qt::ShortcutFocusReason);
        });
    }
    const QKeySequence export_keys(Qt::CTRL | Qt::Key_E);
    results->export_button()->setToolTip(
        QStringLiteral("Export the hits shown to CSV or JSON Lines (") +
        export_keys.toString(QKeySequence::NativeText) + QLatin1Char(')'));
    auto* exporter = new QShortcut(export_keys, tabs);
    exporter->setContext(Qt::WindowShortcut);
    QObject::connect(exporter, &QShortcut::activated, results, [tabs, results] {
        // Brings the results forward first, so the progress text and the cancel button can be
        // seen. While an export runs export_shown() returns at once, so the key doesn't cancel it.
        tabs->setCurrentWidget(results);
        results->export_shown();
    });
    tabs->setStyleSheet(QStringLiteral(
        "QTabWidget::pane { border: none; }"
        "QTabBar::tab { background-color: #2b2b2b; color: #dce4ee; padding: 4px 14px;"
        " border: none; margin-right: 2px; }"
        "QTabBar::tab:selected { background-color: #1f6aa5; color: #ffffff; }"
        "QTabBar::tab:hover:!selected { background-color: #144870; }"
        "QTabBar::tab:focus { text-decoration: underline; }"));
    return tabs;
}

}  // namespace qvr
