#pragma once
// The hits of the Results view written out for others: CSV (RFC 4180, for spreadsheets)
// and JSON Lines (one hit per line, for log collectors).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/text_sink.h"
#include "ui/results/hit_evidence_source.h"
#include "ui/results/hit_store.h"

namespace qvr {

enum class ExportFormat { csv, json_lines };

// JSON Lines for a name ending in .jsonl, .ndjson or .json (any case), else CSV.
ExportFormat export_format_for(std::string_view path);

// One CSV cell: quoted, quotes doubled, invalid UTF-8 replaced by U+FFFD. A cell that a
// spreadsheet would take for a formula (it begins with =, +, -, @, a tab or a CR) gets a
// leading apostrophe, so it is shown as text and never run.
std::string csv_cell(std::string_view text);

// The CSV header row, and one row, each ended by CR LF.
std::string csv_header();
std::string csv_row(const HitView& hit, const HitEvidence* evidence);
// One JSON object on one line, ended by LF.
std::string json_line(const HitView& hit, const HitEvidence* evidence);

// Writes the hits `rows` of `hits` in `format` into `out` (CSV with a byte-order mark, so
// spreadsheets read it as UTF-8); `written` counts the rows done. False when `stop` ended
// it first.
bool compose_hits(TextSink& out, ExportFormat format, const HitStore::Snapshot& hits,
                  const std::vector<std::uint32_t>& rows, const EvidenceSource* evidence,
                  std::stop_token stop, std::atomic<std::size_t>* written = nullptr);

// The same into the file `path`, replaced whole or left as it was: a stop or a failure
// leaves nothing behind. std::errc::operation_canceled after a stop.
std::error_code export_hits(const std::string& path, ExportFormat format,
                            const HitStore::Snapshot& hits, const std::vector<std::uint32_t>& rows,
                            const EvidenceSource* evidence, std::stop_token stop,
                            std::atomic<std::size_t>* written = nullptr);

}  // namespace qvr
