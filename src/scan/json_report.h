#pragma once
// The machine-readable report: one JSON object beside the text report, with the same stem.

#include <string>

#include "platform/paths.h"
#include "platform/text_sink.h"
#include "scan/run_record.h"

namespace qvr {

// The document, pretty-printed with two spaces, keys in a fixed order, ending in a line
// break, written into `out`. Text that isn't valid UTF-8 is written with U+FFFD in its place.
void compose_json_report(TextSink& out, const RunRecord& run);

// The same document as one string.
std::string compose_json_report(const RunRecord& run);

// ".../qvr_enterprise_report_<stamp>[_N].txt" -> the same with ".json".
std::string json_report_path(const std::string& text_report_path);

// Writes the document of `run` beside the text report, atomically and never over an
// existing file. Returns the path written; throws std::system_error ("<path>: <reason>")
// otherwise.
std::string write_json_report(const std::string& text_report_path, const RunRecord& run,
                              PathStyle style = native_path_style());

// The same with the whole text given.
std::string write_json_report(const std::string& text_report_path, const std::string& content,
                              PathStyle style = native_path_style());

}  // namespace qvr
