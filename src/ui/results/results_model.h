#pragma once
// The Results view's table: one row per hit, read from the hit store as rows are shown, so
// the view holds no copy of them. Filtering and sorting run on a thread of their own over a
// snapshot of the store and are swapped in when done; hits that arrive meanwhile are added
// at the end, and a sorted table is sorted again a moment later.

#include <QAbstractTableModel>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/results/hit_evidence_source.h"
#include "ui/results/hit_query.h"
#include "ui/results/hit_store.h"

namespace qvr {

class ResultsModel final : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit ResultsModel(QObject* parent = nullptr, ByteLog::Limits limits = {});
    ~ResultsModel() override;

    // Where the evidence columns come from; none leaves them empty.
    void set_evidence(std::shared_ptr<const EvidenceSource> evidence);
    // Evidence came for some hits: their cells are shown again, and a filter or sort that
    // reads evidence is worked out again.
    void evidence_changed();

    struct NewHit {
        std::uint64_t number = 0;
        std::string rule, file, target;
    };
    // Adds hits at the end (of the rows shown, when the filter keeps them), as one insertion.
    void add_hits(const std::vector<NewHit>& hits);
    void clear();

    // All hits, and those shown.
    std::size_t total() const { return store_.size(); }
    std::size_t shown() const { return order_ ? order_->size() : store_.size(); }
    // The hit (its index in arrival order) that `row` shows.
    std::size_t hit_of_row(int row) const;
    // The row that shows hit `index`, or -1.
    int row_of_hit(std::size_t index) const;
    // Hit `index`; the views are valid until the next read from this model.
    HitView hit(std::size_t index) const { return store_.at(index); }
    std::optional<HitEvidence> evidence(std::size_t index) const;
    const EvidenceSource* evidence_source() const { return evidence_.get(); }
    std::shared_ptr<const EvidenceSource> shared_evidence() const { return evidence_; }

    // What the export writes: the store as it stands and the rows shown, in order.
    HitStore::Snapshot snapshot() const { return store_.snapshot(); }
    std::vector<std::uint32_t> shown_hits() const;

    void set_filter(const QString& text);
    const HitQuery& query() const { return query_; }
    // Whether a filter or sort is being worked out.
    bool working() const { return worker_ != nullptr; }
    // How long a sorted table waits after new hits before it is sorted again.
    static constexpr int RESORT_AFTER_MS = 1000;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The column's title.
    static QString column_title(HitColumn column);

  signals:
    // The shown and total counts changed.
    void counts_changed();
    // A filter or sort began or was swapped in.
    void working_changed(bool working);

  private:
    struct Worker;
    void start_query();
    void finish_query(std::uint64_t generation, std::vector<std::uint32_t> rows,
                      std::size_t covered);
    // Adds hits [from, total) at the end of the shown rows when the filter keeps them.
    void append_tail(std::size_t from);
    bool wants_order() const { return !query_.filter.empty() || query_.sort.has_value(); }

    struct Row {
        std::size_t index = SIZE_MAX;
        std::uint64_t number = 0;
        std::string rule, file, target;
        std::optional<HitEvidence> evidence;
    };
    const Row& row_cache(std::size_t index) const;

    HitStore store_;
    std::shared_ptr<const EvidenceSource> evidence_;
    HitQuery query_;
    HitFilter filter_;
    // The hits shown, in order; none while every hit shows in the order found.
    std::optional<std::vector<std::uint32_t>> order_;
    std::uint64_t generation_ = 0;
    std::unique_ptr<Worker> worker_;
    std::vector<std::unique_ptr<Worker>> retired_;  // stopped, not yet ended
    QTimer resort_;
    mutable Row cache_;
};

}  // namespace qvr
