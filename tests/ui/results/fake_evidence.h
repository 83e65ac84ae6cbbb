/*
 * Holds hit evidence by hit index under a mutex, so a test can add evidence while a query reads it
 * elsewhere. Readers get a copy, and an index not yet set reads as nullopt, like a hit whose
 * evidence is still to come.
 */
#pragma once
// Evidence for a test's hits, given by hand.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ui/results/hit_evidence_source.h"

namespace qvr::test {

class FakeEvidence final : public EvidenceSource {
  public:
    std::optional<HitEvidence> evidence(std::size_t index) const override {
        const std::lock_guard lock(mutex_);
        const auto at = hits_.find(index);
        if (at == hits_.end()) return std::nullopt;
        return at->second;
    }
    void set(std::size_t index, HitEvidence evidence) {
        const std::lock_guard lock(mutex_);
        hits_[index] = std::move(evidence);
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::size_t, HitEvidence> hits_;
};

// A rule's evidence with these tags and metadata, and a file's with this SHA-256 and size.
inline HitEvidence evidence_of(std::vector<std::string> tags, std::vector<MetaEntry> meta,
                               std::string sha256 = {}, std::uint64_t size = 0) {
    HitEvidence e;
    e.rule = RuleHit{};
    e.rule->tags = std::move(tags);
    e.rule->meta = std::move(meta);
    // Without a SHA-256 there is no file evidence at all, so a size given alone is dropped.
    if (!sha256.empty()) {
        FileFacts facts;
        facts.size = size;
        facts.sha256 = std::move(sha256);
        // Read from facts because the parameter was moved from above; "cc" gives "md5-cc".
        facts.md5 = "md5-" + facts.sha256.substr(0, 4);
        facts.sha1 = "sha1-" + facts.sha256.substr(0, 4);
        facts.modified = "2026-12-15T05:13:58Z";
        e.file = FileEvidence{facts, {}};
    }
    return e;
}

}  // namespace qvr::test
