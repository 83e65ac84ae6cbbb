/*
 * Feeds the hits table from a store that grows by appending, through an optional list of hit
 * indexes that says which hits show and in what order. Without a filter or sort the list is absent
 * and row n is hit n. Otherwise a worker thread computes the list from its own snapshot, evidence
 * pointer and query, and posts it back to the model's thread. A generation number ties a result to
 * its query, so one overtaken by a later query or a clear is dropped. Stopped workers are set
 * aside until they end, so a new query need not wait for them.
 */
#include "ui/results/results_model.h"

#include <QMetaObject>
#include <algorithm>

#include "scan/report.h"
#include "scan/visible_text.h"

namespace qvr {
namespace {

// The length is passed because a string_view need not end in a zero byte.
QString text_of(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Shown as the console shows names: characters that deceive the eye written out.
QString shown_name(std::string_view s) {
    return has_deceptive_characters(s) ? text_of(visible_text(s)) : text_of(s);
}

}  // namespace

// Held by unique_ptr so that its address stays the same when it moves from worker_ to retired_:
// the running thread sets ended through a raw pointer.
struct ResultsModel::Worker {
    std::atomic<bool> ended{false};
    std::jthread thread;  // last: joined before the flag goes
};

ResultsModel::ResultsModel(QObject* parent, ByteLog::Limits limits)
    : QAbstractTableModel(parent), store_(limits) {
    resort_.setSingleShot(true);
    resort_.setInterval(RESORT_AFTER_MS);
    connect(&resort_, &QTimer::timeout, this, [this] { start_query(); });
}

// Stop is requested of every worker before any is joined, so they wind down side by side. The
// threads capture this; the member destructors join them before the QObject base goes.
ResultsModel::~ResultsModel() {
    // Each worker sees its stop between hits; the jthreads join as they go.
    if (worker_) worker_->thread.request_stop();
    for (auto& w : retired_) w->thread.request_stop();
}

void ResultsModel::set_evidence(std::shared_ptr<const EvidenceSource> evidence) {
    evidence_ = std::move(evidence);
    evidence_changed();
}

void ResultsModel::evidence_changed() {
    // The cached row holds its own copy of the evidence, so it is dropped before dataChanged makes
    // the view read again.
    cache_.index = SIZE_MAX;
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, HIT_COLUMNS - 1));
    if (wants_order() && !resort_.isActive()) resort_.start();
}

void ResultsModel::add_hits(const std::vector<NewHit>& hits) {
    if (hits.empty()) return;
    const std::size_t first = store_.size();
    // The rows are announced before the store grows: with 10 hits stored and 3 added, rows 10 to
    // 12.
    if (!order_) beginInsertRows({}, int(first), int(first + hits.size() - 1));
    for (const NewHit& h : hits) store_.add(h.number, h.rule, h.file, h.target);
    if (!order_) {
        endInsertRows();
    } else {
        // While a query runs, its result is followed by what came after its snapshot.
        if (!worker_) append_tail(first);
        // A filter alone keeps the order found, so its tail is already in place; a sort has to run
        // again. A pending timer is not restarted: batches at 0, 400 and 800 ms share one sort at
        // about 1000 ms.
        if (query_.sort && !resort_.isActive()) resort_.start();
    }
    emit counts_changed();
}

// Needs order_ to be set. Hits are tested before any is inserted, since beginInsertRows wants the
// exact count: with 40 rows shown, if 101 and 103 pass among hits 100 to 104, they become rows 40
// and 41.
void ResultsModel::append_tail(std::size_t from) {
    std::vector<std::uint32_t> kept;
    for (std::size_t i = from; i < store_.size(); ++i) {
        const HitView hit = store_.at(i);
        const std::optional<HitEvidence> ev = evidence(i);
        if (filter_.matches(hit, ev ? &*ev : nullptr)) kept.push_back(std::uint32_t(i));
    }
    if (kept.empty()) return;
    const int first = int(order_->size());
    beginInsertRows({}, first, first + int(kept.size()) - 1);
    order_->insert(order_->end(), kept.begin(), kept.end());
    endInsertRows();
}

void ResultsModel::clear() {
    beginResetModel();
    // A result already queued would name hits that are gone; the new number makes finish_query
    // drop it.
    ++generation_;
    if (worker_) {
        worker_->thread.request_stop();
        retired_.push_back(std::move(worker_));
    }
    resort_.stop();
    store_.clear();
    order_.reset();
    // An empty list, not an absent one: add_hits then sends new hits through the filter instead of
    // showing them all.
    if (wants_order()) order_.emplace();
    cache_ = Row{};
    endResetModel();
    emit working_changed(false);
    emit counts_changed();
}

std::size_t ResultsModel::hit_of_row(int row) const {
    return order_ ? (*order_)[std::size_t(row)] : std::size_t(row);
}

// Searches from the front, so the cost grows with the rows shown. With order_ holding 4, 9, 2, hit
// 2 is row 2 and hit 5 gives -1.
int ResultsModel::row_of_hit(std::size_t index) const {
    if (!order_) return index < store_.size() ? int(index) : -1;
    const auto at = std::find(order_->begin(), order_->end(), std::uint32_t(index));
    return at == order_->end() ? -1 : int(at - order_->begin());
}

std::optional<HitEvidence> ResultsModel::evidence(std::size_t index) const {
    return evidence_ ? evidence_->evidence(index) : std::nullopt;
}

std::vector<std::uint32_t> ResultsModel::shown_hits() const {
    if (order_) return *order_;
    std::vector<std::uint32_t> rows(store_.size());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = std::uint32_t(i);
    return rows;
}

void ResultsModel::set_filter(const QString& text) {
    const std::string filter = text.toStdString();
    if (filter == query_.filter) return;
    // The worker reads query_ and append_tail reads filter_, so the two change together. Until the
    // new rows are swapped in, worker_ being set keeps add_hits from adding hits picked by the new
    // filter to rows picked by the old one.
    query_.filter = filter;
    filter_ = HitFilter(filter);
    start_query();
}

void ResultsModel::sort(int column, Qt::SortOrder order) {
    HitQuery next = query_;
    // A header sends -1 when its sort mark is cleared, which means no sort.
    if (column < 0 || column >= HIT_COLUMNS) {
        next.sort.reset();
    } else {
        next.sort = static_cast<HitColumn>(column);
        next.descending = order == Qt::DescendingOrder;
    }
    if (next == query_ && order_) return;
    query_ = next;
    start_query();
}

void ResultsModel::start_query() {
    resort_.stop();
    const std::uint64_t generation = ++generation_;
    if (worker_) {
        worker_->thread.request_stop();
        retired_.push_back(std::move(worker_));
    }
    // Destroying a worker joins its thread, so those still running are left for a later sweep.
    std::erase_if(retired_, [](const auto& w) { return w->ended.load(); });
    if (!wants_order()) {
        // Every hit in the order found: nothing to work out.
        beginResetModel();
        order_.reset();
        cache_.index = SIZE_MAX;
        endResetModel();
        emit working_changed(false);
        emit counts_changed();
        return;
    }
    auto worker = std::make_unique<Worker>();
    Worker* w = worker.get();
    worker->thread = std::jthread([this, w, generation, hits = store_.snapshot(),
                                   source = evidence_, query = query_](std::stop_token stop) {
        std::optional<std::vector<std::uint32_t>> rows =
            run_hit_query(hits, source.get(), query, stop);
        if (rows && !stop.stop_requested()) {
            QMetaObject::invokeMethod(
                this,
                [this, generation, rows = std::move(*rows), covered = hits.size()]() mutable {
                    finish_query(generation, std::move(rows), covered);
                },
                Qt::QueuedConnection);
        }
        // Set after the result is posted, so finish_query may still find it false; the worker then
        // waits in retired_.
        w->ended = true;
    });
    worker_ = std::move(worker);
    emit working_changed(true);
}

void ResultsModel::finish_query(std::uint64_t generation, std::vector<std::uint32_t> rows,
                                std::size_t covered) {
    if (generation != generation_) return;  // a later query or a clear came since
    // Moving the worker out also makes working() false before the signals below are sent.
    if (worker_) retired_.push_back(std::move(worker_));
    std::erase_if(retired_, [](const auto& w) { return w->ended.load(); });
    beginResetModel();
    order_ = std::move(rows);
    cache_.index = SIZE_MAX;
    endResetModel();
    // Hits that came during the query: with 500 in the snapshot and 512 stored, hits 500 to 511 go
    // through the filter and onto the end.
    if (covered < store_.size()) {
        append_tail(covered);
        if (query_.sort) resort_.start();
    }
    emit working_changed(false);
    emit counts_changed();
}

const ResultsModel::Row& ResultsModel::row_cache(std::size_t index) const {
    // A view asks for a row cell by cell, so one cached row spares repeated reads. The key is the
    // hit's index, not the row's, so it holds across a new order.
    if (cache_.index != index) {
        const HitView hit = store_.at(index);
        cache_.index = index;
        cache_.number = hit.number;
        cache_.rule.assign(hit.rule);
        cache_.file.assign(hit.file);
        cache_.target.assign(hit.target);
        cache_.evidence = evidence(index);
    }
    return cache_;
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown());
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : HIT_COLUMNS;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto column = static_cast<HitColumn>(index.column());
    if (role == Qt::TextAlignmentRole) {
        const bool number = column == HitColumn::number || column == HitColumn::size;
        return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::AccessibleTextRole)
        return {};
    const Row& row = row_cache(hit_of_row(index.row()));
    const HitView hit{row.number, row.rule, row.file, row.target};
    const HitEvidence* ev = row.evidence ? &*row.evidence : nullptr;
    if (role == Qt::ToolTipRole) {
        if (column == HitColumn::name || column == HitColumn::folder) return shown_name(row.file);
        return {};
    }
    if (column == HitColumn::size) {
        const std::string size = hit_cell(column, hit, ev);
        // The cell is text, so it is parsed back into a number for grouping; std::stoull throws on
        // an empty string, hence the test first.
        return size.empty() ? QString() : text_of(group_digits(std::stoull(size)));
    }
    const std::string cell = hit_cell(column, hit, ev);
    if (column == HitColumn::rule || column == HitColumn::number) return text_of(cell);
    return shown_name(cell);
}

QString ResultsModel::column_title(HitColumn column) {
    switch (column) {
        case HitColumn::number:
            return QStringLiteral("#");
        case HitColumn::rule:
            return QStringLiteral("Rule");
        case HitColumn::name:
            return QStringLiteral("File name");
        case HitColumn::folder:
            return QStringLiteral("Folder");
        case HitColumn::target:
            return QStringLiteral("Target");
        case HitColumn::tags:
            return QStringLiteral("Tags");
        case HitColumn::size:
            return QStringLiteral("Size");
        case HitColumn::sha256:
            return QStringLiteral("SHA-256");
        case HitColumn::severity:
            return QStringLiteral("Severity");
    }
    return {};
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= HIT_COLUMNS) return {};
    const auto column = static_cast<HitColumn>(section);
    if (role == Qt::DisplayRole) return column_title(column);
    if (role == Qt::ToolTipRole && column == HitColumn::number)
        return QStringLiteral("The hit's number in the console");
    return {};
}

}  // namespace qvr
