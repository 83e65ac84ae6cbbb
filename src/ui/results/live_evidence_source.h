#pragma once
// The Results view's evidence from a running job: what the job has learnt of each hit so
// far (scan/live_evidence.h), read by the hit's index.

#include <memory>
#include <optional>

#include "scan/live_evidence.h"
#include "ui/results/hit_evidence_source.h"

namespace qvr {

class LiveEvidenceSource final : public EvidenceSource {
  public:
    explicit LiveEvidenceSource(std::shared_ptr<const LiveEvidence> live)
        : live_(std::move(live)) {}
    std::optional<HitEvidence> evidence(std::size_t index) const override {
        std::optional<LiveEvidence::Found> found = live_->at(index);
        if (!found || (!found->rule && !found->file)) return std::nullopt;
        return HitEvidence{std::move(found->rule), std::move(found->file)};
    }
    std::uint64_t version() const { return live_->version(); }

  private:
    std::shared_ptr<const LiveEvidence> live_;
};

}  // namespace qvr
