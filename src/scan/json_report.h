#pragma once
// The machine-readable report: one JSON object beside the text report, with the same stem.

#include <string>

#include "platform/paths.h"
#include "scan/run_record.h"

namespace qvr {

// The document, pretty-printed with two spaces, keys in a fixed order, ending in a line
// break. Text that isn't valid UTF-8 is written with U+FFFD in its place.
std::string compose_json_report(const RunRecord& run);

// ".../qvr_enterprise_report_<stamp>[_N].txt" -> the same with ".json".
std::string json_report_path(const std::string& text_report_path);

// Writes `content` beside the text report, atomically and never over an existing file.
// Returns the path written; throws std::system_error ("<path>: <reason>") otherwise.
std::string write_json_report(const std::string& text_report_path, const std::string& content,
                              PathStyle style = native_path_style());

}  // namespace qvr
