#pragma once
// Which hits the Results view shows, and in which order: a filter over rule, path and tags,
// and a sort by any column. Worked out on a thread of its own from a snapshot of the store,
// so a million hits never hold the window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "ui/results/hit_evidence_source.h"
#include "ui/results/hit_store.h"

namespace qvr {

enum class HitColumn { number, rule, name, folder, target, tags, size, sha256, severity };
inline constexpr int HIT_COLUMNS = 9;

// A cell's text, exact (names as the file system has them); `evidence` may be null.
std::string hit_cell(HitColumn column, const HitView& hit, const HitEvidence* evidence);

// The filter's words: a hit is kept when each of them is part of its rule, its path or one
// of its tags, letters A-Z matched in either case.
class HitFilter {
  public:
    explicit HitFilter(std::string_view text = {});
    bool empty() const { return words_.empty(); }
    bool matches(const HitView& hit, const HitEvidence* evidence) const;

  private:
    std::vector<std::string> words_;  // in lower case
};

struct HitQuery {
    std::string filter;
    std::optional<HitColumn> sort;  // none: in the order found
    bool descending = false;
    bool operator==(const HitQuery&) const = default;
};

// The indices of the hits `query` keeps, in its order (ties in the order found); none when
// `stop` was requested first. `evidence` may be null.
std::optional<std::vector<std::uint32_t>> run_hit_query(const HitStore::Snapshot& hits,
                                                        const EvidenceSource* evidence,
                                                        const HitQuery& query,
                                                        std::stop_token stop = {});

}  // namespace qvr
