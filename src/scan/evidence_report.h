#pragma once
// The text report's "Evidence:" section, after the threat list: per matched file what was
// read of it (SHA-256, size, modification time, or why it could not be read), and under it
// each of its threats by its number in the list, with the rule's description and tags and
// the first strings that matched. Everything shown as the eye can trust it
// (scan/visible_text.h): a rule's metadata is the rule author's text, not ours.

#include <cstddef>

#include "platform/text_sink.h"
#include "scan/match_list.h"
#include "scan/matched_files.h"

namespace qvr {

// Matched strings shown per threat; the rest are counted in one line.
inline constexpr std::size_t EVIDENCE_STRINGS_SHOWN = 3;

// Writes "\n\nEvidence:" and the section when there are threats, nothing otherwise. Only
// the files `files` kept are listed, with their threats; a closing line says how many more
// matched files there were. Without `strings_shown` no matched string is written.
void compose_evidence_section(TextSink& out, const MatchList& threats, const MatchedFiles& files,
                              bool strings_shown = true);

}  // namespace qvr
