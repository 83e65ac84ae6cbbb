#pragma once
// The hits of a run as they reach the window: the job's match messages ("[k] <file>\n
// Rule : <rule>", which say where their file lies) give the number, the file and the rule;
// the target header before them ("Scanning <target>\n") gives the target. A match's file is
// the exact name the message carries, or its shown form read back.

#include <cstdint>
#include <optional>
#include <string>

#include "scan/scan_types.h"

namespace qvr {

struct FedHit {
    std::uint64_t number = 0;
    std::string rule;
    std::string file;  // exact
    bool operator==(const FedHit&) const = default;
};

class HitFeed {
  public:
    // The hit a message carries, if it is a match message; a target header changes the
    // target that later hits belong to.
    std::optional<FedHit> take(const ConsoleMessage& message);
    const std::string& target() const { return target_; }
    void clear() { target_.clear(); }

  private:
    std::string target_;
};

}  // namespace qvr
