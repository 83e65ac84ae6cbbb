#pragma once
// What the Results view asks about a hit beyond its rule, file and target: the rule's
// namespace, tags, metadata and matched patterns, and the file's size, time and digests.
// The view works without it (those columns stay empty); a source is plugged in when the
// run gathers evidence.

#include <cstddef>
#include <optional>
#include <string>

#include "platform/file_evidence.h"
#include "scan/hit_evidence.h"

namespace qvr {

struct HitEvidence {
    std::optional<RuleHit> rule;       // none until the scanner's account of the rule came
    std::optional<FileEvidence> file;  // none until the file was read
};

// Read from the window's thread and from the threads that filter, sort and export, so an
// implementation must be safe to call from several threads at once.
class EvidenceSource {
  public:
    virtual ~EvidenceSource() = default;
    // The evidence of hit `index` (0 for the run's first hit), or none yet.
    virtual std::optional<HitEvidence> evidence(std::size_t index) const = 0;
};

// The rule's severity: the first of its metadata `severity`, `score` and `threat_level`
// (keys compared without regard to case), as text; empty when it has none.
std::string severity_of(const RuleHit& rule);

// A metadata value as text: strings as they are, numbers in decimal, booleans as
// true/false, bytes that are no UTF-8 as \xNN escapes, null as empty.
std::string meta_text(const MetaValue& value);

// An order for severities: numbers by value, the usual words by rank ("info" < "low" <
// "medium" < "high" < "critical"); none for anything else.
std::optional<double> severity_rank(const std::string& severity);

}  // namespace qvr
