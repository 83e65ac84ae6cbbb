/*
 * Shows a run's hits as a filtered, sortable table over a details panel, and keeps the two in
 * step. Messages pass through the feed, which picks out the hits, and go to the model as one
 * batch; the same call checks whether the followed job has learnt more evidence. The model's
 * signals drive the count label, and its resets are bracketed by two handlers that carry the
 * current hit over to its new row. The details follow the selection, and are refreshed by hand
 * when evidence changes, because the panel does not listen to the model's data.
 */
#include "ui/results/results_view.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "scan/report.h"
#include "ui/results/hit_details.h"
#include "ui/results/results_model.h"

namespace qvr {
namespace {

// Filtering starts once typing pauses this long.
constexpr int kFilterDelayMs = 150;

// A line edit takes Ctrl+E for the line's end on X11 desktops; in the filter box it is the
// window's Export, as everywhere in the view.
class KeepExportKey final : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Qt first offers a shortcut key to the focused widget as a ShortcutOverride, and a widget
    // that accepts it keeps the key. Returning true here hides the offer from the line edit, so it
    // goes unaccepted and the shortcut runs. The modifiers must be Ctrl alone: Ctrl+Shift+E passes
    // through.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_E && key->modifiers() == Qt::ControlModifier) return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

QString grouped(std::size_t n) {
    return QString::fromStdString(group_digits(n));
}

}  // namespace

ResultsView::ResultsView(QWidget* parent, ByteLog::Limits limits) : QWidget(parent) {
    setObjectName(QStringLiteral("results"));
    // Defaults until the window sets its own, since calling an empty std::function throws. The
    // empty path counts as cancelled.
    ask_save_path = [](const QString&) { return QString(); };
    warn = [](const QString&, const QString&) {};
    copy_text = [](const QString& text) { QApplication::clipboard()->setText(text); };

    model_ = new ResultsModel(this, limits);

    // The widgets are made without a parent; the layouts and the splitter below give them to the
    // view, which then owns them.
    filter_ = new QLineEdit;
    filter_->setObjectName(QStringLiteral("results_filter"));
    filter_->setPlaceholderText(QStringLiteral("Filter by rule, path or tag..."));
    filter_->setAccessibleName(QStringLiteral("Filter results"));
    filter_->setClearButtonEnabled(true);
    filter_->installEventFilter(new KeepExportKey(filter_));
    const QKeySequence find_keys(Qt::CTRL | Qt::Key_F);
    filter_->setToolTip(QStringLiteral("Filter by rule, path or tag (") +
                        find_keys.toString(QKeySequence::NativeText) + QLatin1Char(')'));
    count_ = new QLabel;
    count_->setObjectName(QStringLiteral("results_count"));
    count_->setAccessibleName(QStringLiteral("Hits shown"));
    export_button_ = new QPushButton(QStringLiteral("Export..."));
    export_button_->setObjectName(QStringLiteral("btn_export_results"));
    export_button_->setAccessibleName(QStringLiteral("Export the hits shown"));
    export_button_->setAutoDefault(true);

    table_ = new QTableView;
    table_->setObjectName(QStringLiteral("results_table"));
    table_->setAccessibleName(QStringLiteral("Results"));
    // This creates the selection model that the connections below use; setting another model later
    // would replace it and leave them behind.
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setAlternatingRowColors(true);
    table_->setTabKeyNavigation(false);  // Tab leaves the table for the details
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->verticalHeader()->hide();
    // Rows of one height: a million of them are laid out without measuring any.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setSortIndicatorClearable(true);
    // Enabling sorting sorts at once by the marked column, so the mark is cleared first. Section
    // -1 reaches the model as no sort, and the hits start in the order found.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    table_->setSortingEnabled(true);
    // In column order. The loop reads HIT_COLUMNS entries, so a new column needs a width here too.
    const int widths[] = {50, 160, 170, 220, 150, 110, 80, 150, 70};
    for (int c = 0; c < HIT_COLUMNS; ++c) table_->setColumnWidth(c, widths[c]);
    table_->setStyleSheet(QStringLiteral(
        "QTableView { background-color: #0a0a0a; alternate-background-color: #121212;"
        " color: #e0e0e0; gridline-color: #262626; border: 1px solid #333333;"
        " selection-background-color: #1f6aa5; selection-color: #ffffff; }"
        "QTableView:focus { border-color: #dce4ee; }"
        "QHeaderView::section { background-color: #2b2b2b; color: #dce4ee; padding: 3px;"
        " border: none; border-right: 1px solid #1f1f1f; }"));

    details_ = new HitDetails;
    auto* details_area = new QScrollArea;
    details_area->setObjectName(QStringLiteral("details_area"));
    details_area->setAccessibleName(QStringLiteral("Hit details"));
    details_area->setWidget(details_);
    details_area->setWidgetResizable(true);
    details_area->setFrameShape(QFrame::NoFrame);
    // As the splitter's children cannot collapse, dragging the handle stops at this height.
    details_area->setMinimumHeight(120);

    splitter_ = new QSplitter(Qt::Vertical);
    splitter_->addWidget(table_);
    splitter_->addWidget(details_area);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({1000, 1000});  // half and half
    splitter_->setChildrenCollapsible(false);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(filter_, 1);
    bar->addSpacing(10);
    bar->addWidget(count_);
    bar->addSpacing(10);
    bar->addWidget(export_button_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(6);
    column->addLayout(bar);
    column->addWidget(splitter_, 1);
    // Tab order can be set only between widgets of one window, so this follows the layouts.
    setTabOrder(filter_, export_button_);
    setTabOrder(export_button_, table_);
    setTabOrder(table_, details_area);

    filter_delay_ = new QTimer(this);
    filter_delay_->setSingleShot(true);
    filter_delay_->setInterval(kFilterDelayMs);
    // Each change restarts the timer, so keys typed at 0, 100 and 200 ms give one filter run at
    // about 350 ms.
    connect(filter_, &QLineEdit::textChanged, filter_delay_, qOverload<>(&QTimer::start));
    connect(filter_delay_, &QTimer::timeout, this, [this] { model_->set_filter(filter_->text()); });
    auto* find = new QShortcut(find_keys, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        filter_->setFocus(Qt::ShortcutFocusReason);
        filter_->selectAll();
    });
    connect(model_, &ResultsModel::counts_changed, this, &ResultsView::update_count);
    connect(model_, &ResultsModel::working_changed, this, &ResultsView::update_count);
    // A new order keeps the hit the user was on, when it is still shown.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // Taken before the reset because a row number means nothing in the new order, while a
        // hit's index stays the same. If row 3 shows hit 17 and a sort moves that hit to the top,
        // row 0 becomes current.
        const QModelIndex current = table_->currentIndex();
        kept_hit_ =
            current.isValid() ? std::optional(model_->hit_of_row(current.row())) : std::nullopt;
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        // After a clear the total is 0, so the kept hit is dropped here. Of several selected rows,
        // the current one alone comes back.
        if (kept_hit_ && *kept_hit_ < model_->total()) {
            if (const int row = model_->row_of_hit(*kept_hit_); row >= 0) {
                table_->selectionModel()->setCurrentIndex(
                    model_->index(row, 0),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                table_->scrollTo(model_->index(row, 0));
            }
        }
        kept_hit_.reset();
        // A selection model's reset sends no signals, so the details would otherwise go on showing
        // a hit that the new filter hides.
        show_details();
    });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ResultsView::show_details);
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ResultsView::show_details);
    // For a scroll area the position is in the viewport's coordinates, not the table's, so the
    // viewport maps it.
    connect(table_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { show_menu(table_->viewport()->mapToGlobal(pos)); });
    connect(export_button_, &QPushButton::clicked, this, &ResultsView::export_shown);

    // The actions' keys while the table has the focus; the menu names them.
    struct Key {
        QKeySequence keys;
        void (ResultsView::*action)();
    };
    // Return and the keypad's Enter are different keys to Qt, so reveal is listed under both.
    const Key keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Return), &ResultsView::reveal_selected},
        {QKeySequence(Qt::CTRL | Qt::Key_Enter), &ResultsView::reveal_selected},
        {QKeySequence::Copy, &ResultsView::copy_rows},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), &ResultsView::copy_paths},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), &ResultsView::copy_sha256},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), &ResultsView::copy_rules},
    };
    for (const Key& k : keys) {
        // Active while the table itself has the focus, so Ctrl+C in the filter box still copies
        // its text.
        auto* shortcut = new QShortcut(k.keys, table_, nullptr, nullptr, Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, k.action);
    }
    update_count();
}

ResultsView::~ResultsView() = default;

void ResultsView::take_messages(const std::vector<ConsoleMessage>& messages) {
    std::vector<ResultsModel::NewHit> hits;
    // The messages must come in order: the target is read from the feed right after each hit is
    // taken, as it stands at that point.
    for (const ConsoleMessage& m : messages) {
        if (m.done) continue;
        if (std::optional<FedHit> hit = feed_.take(m)) {
            hits.push_back(
                {hit->number, std::move(hit->rule), std::move(hit->file), feed_.target()});
        }
    }
    // One call for the batch gives one insertion and one count update, and the new rows are in
    // place before any evidence refresh below.
    model_->add_hits(hits);
    if (live_) {
        // A refresh repaints the rows and may run the filter or sort again, so it is done just
        // when the version differs from the one last shown.
        if (const std::uint64_t version = live_->version(); version != live_seen_) {
            live_seen_ = version;
            evidence_changed();
        }
    }
}

void ResultsView::add_hit(std::uint64_t number, const std::string& rule, const std::string& file,
                          const std::string& target) {
    model_->add_hits({{number, rule, file, target}});
}

void ResultsView::set_evidence(std::shared_ptr<const EvidenceSource> evidence) {
    model_->set_evidence(std::move(evidence));
    show_details();
}

void ResultsView::follow_job(std::shared_ptr<const LiveEvidence> evidence) {
    live_ = std::make_shared<const LiveEvidenceSource>(std::move(evidence));
    // Read before the evidence is first shown: if the version moves on in between, the next batch
    // sees the difference and refreshes.
    live_seen_ = live_->version();
    set_evidence(live_);
}

void ResultsView::evidence_changed() {
    model_->evidence_changed();
    show_details();
}

// The evidence source stays in place until follow_job or set_evidence replaces it.
void ResultsView::clear() {
    feed_.clear();
    model_->clear();
    show_details();
}

void ResultsView::update_count() {
    QString text =
        QStringLiteral("%1 of %2 hits").arg(grouped(model_->shown()), grouped(model_->total()));
    // While a query runs the counts are still those of the old rows: a first filter over 340 hits
    // reads "340 of 340 hits (working...)" until the result is swapped in.
    if (model_->working()) text += QStringLiteral(" (working...)");
    count_->setText(text);
}

// Selecting row 7 and then rows 2 to 3 may give ranges in that order; the result is 2, 3, 7.
// Overlapping ranges would repeat a row, so duplicates are removed after the sort that puts them
// side by side.
std::vector<int> ResultsView::selected_rows() const {
    std::vector<int> rows;
    for (const QItemSelectionRange& range : table_->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
    }
    if (rows.empty() && table_->currentIndex().isValid())
        rows.push_back(table_->currentIndex().row());
    // Ranges come in the order they were selected; the rows go as shown.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

std::vector<std::size_t> ResultsView::selected_hits() const {
    std::vector<std::size_t> hits;
    for (const int row : selected_rows()) hits.push_back(model_->hit_of_row(row));
    return hits;
}

// Adds up the heights of the ranges instead of listing rows, so selecting a whole large table
// stays cheap. The row kept from the loop is used only when the count is 1. Unlike selected_rows,
// this does not fall back to the current row: with nothing selected, show_none gets 0.
void ResultsView::show_details() {
    const QItemSelection selection = table_->selectionModel()->selection();
    qsizetype count = 0;
    int row = -1;
    for (const QItemSelectionRange& range : selection) {
        count += range.height();
        row = range.top();
    }
    if (count != 1) {
        details_->show_none(int(std::min<qsizetype>(count, INT_MAX)));
        return;
    }
    const std::size_t index = model_->hit_of_row(row);
    const std::optional<HitEvidence> evidence = model_->evidence(index);
    // The evidence pointer is to a local and holds for this call. The hit is read last, as its
    // views last only until the model is next read.
    details_->show_hit(model_->hit(index), evidence ? &*evidence : nullptr);
}

}  // namespace qvr
