#pragma once
// A hit's evidence in a compact binary form, so that it can sit in the job's match list (a
// byte log, mostly on disk) beside its rule and file: sizes and numbers as LEB128, strings as
// their bytes. Only this program reads it back, within the same run.

#include <optional>
#include <string>
#include <string_view>

#include "scan/hit_evidence.h"

namespace qvr {

// Appends the evidence of `hit` (all but its rule name) to `out`; never empty.
void encode_hit(std::string& out, const RuleHit& hit);

// The evidence encode_hit wrote, its rule name left empty; none when `bytes` is empty (a
// match with no evidence) or not what encode_hit writes (a scratch file that failed).
std::optional<RuleHit> decode_hit(std::string_view bytes);

}  // namespace qvr
