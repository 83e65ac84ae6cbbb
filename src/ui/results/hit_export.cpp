/*
 * Writes chosen hits to a file as CSV or as one JSON object per line. export_hits() opens the file
 * and lets compose_hits() walk the rows in the order given, fetching each hit and its evidence and
 * formatting them as one record. A stop request ends the walk between rows and comes back to the
 * caller as an error code. Progress goes out through an optional atomic counter that another
 * thread can read.
 */
#include "ui/results/hit_export.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "base/utf8.h"
#include "platform/text_file.h"
#include "scan/json_string.h"
#include "ui/results/hit_query.h"

namespace qvr {
namespace {

// Carries a stop out of the write callback, which returns nothing; export_hits() catches it, so it
// never reaches a caller.
struct Stopped {};

// Only the path's letters are folded, so `suffix` must be given in lower case.
bool ends_with_folded(std::string_view path, std::string_view suffix) {
    if (path.size() < suffix.size()) return false;
    return std::equal(
        suffix.begin(), suffix.end(), path.end() - std::ptrdiff_t(suffix.size()),
        [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b); });
}

// The exported columns: the table's, with the whole path after the folder.
constexpr std::array kCsvColumns = {
    std::pair{"Number", HitColumn::number},  std::pair{"Rule", HitColumn::rule},
    std::pair{"File name", HitColumn::name}, std::pair{"Folder", HitColumn::folder},
    std::pair{"Path", HitColumn::folder},    std::pair{"Target", HitColumn::target},
    std::pair{"Tags", HitColumn::tags},      std::pair{"Size", HitColumn::size},
    std::pair{"SHA-256", HitColumn::sha256}, std::pair{"Severity", HitColumn::severity},
};

// Adds the comma itself: none right after an opening brace, one after a finished value. `out` must
// therefore not be empty, and each key's value must be complete before the next key.
void json_key(std::string& out, std::string_view key) {
    out += out.back() == '{' ? "" : ",";
    append_json_string(out, key);
    out += ':';
}

void json_text(std::string& out, std::string_view key, std::string_view value) {
    json_key(out, key);
    append_json_string(out, value);
}

// Keeps the JSON type of each value. Bytes become an array of numbers, for instance [222,173],
// rather than the escapes meta_text() would write.
void json_meta_value(std::string& out, const MetaValue& value) {
    if (std::holds_alternative<std::monostate>(value)) {
        out += "null";
    } else if (const bool* b = std::get_if<bool>(&value)) {
        out += *b ? "true" : "false";
    } else if (std::holds_alternative<std::int64_t>(value) ||
               std::holds_alternative<double>(value)) {
        out += meta_text(value);
    } else if (const MetaBytes* bytes = std::get_if<MetaBytes>(&value)) {
        out += '[';
        for (std::size_t i = 0; i < bytes->bytes.size(); ++i) {
            if (i > 0) out += ',';
            out += std::to_string(static_cast<unsigned char>(bytes->bytes[i]));
        }
        out += ']';
    } else {
        append_json_string(out, std::get<std::string>(value));
    }
}

}  // namespace

// Letter case doesn't matter, and a path with another extension or none gets CSV.
ExportFormat export_format_for(std::string_view path) {
    for (const char* suffix : {".jsonl", ".ndjson", ".json"})
        if (ends_with_folded(path, suffix)) return ExportFormat::json_lines;
    return ExportFormat::csv;
}

// Each cell is quoted, so commas and line breaks inside it do no harm, and inner quotes are
// doubled: a"b becomes "a""b". A first character that a spreadsheet could take for the start of a
// formula gets an apostrophe before it: =1+1 becomes "'=1+1". Invalid UTF-8 is replaced first, so
// the tests run on the text really written.
std::string csv_cell(std::string_view text) {
    const std::string valid = is_valid_utf8(text) ? std::string(text) : decode_utf8_lossy(text);
    std::string out = "\"";
    if (!valid.empty() &&
        std::string_view("=+-@\t\r").find(valid.front()) != std::string_view::npos)
        out += '\'';
    for (const char c : valid) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Walks the same array as csv_row(), which keeps titles and cells in step when a column is added.
std::string csv_header() {
    std::string out;
    for (const auto& [name, column] : kCsvColumns) {
        if (!out.empty()) out += ',';
        out += csv_cell(name);
    }
    return out + "\r\n";
}

std::string csv_row(const HitView& hit, const HitEvidence* evidence) {
    std::string out;
    for (const auto& [name, column] : kCsvColumns) {
        if (!out.empty()) out += ',';
        // The Path column is recognised by its title; the HitColumn beside it in the array is not
        // used.
        out += std::string_view(name) == "Path" ? csv_cell(hit.file)
                                                : csv_cell(hit_cell(column, hit, evidence));
    }
    return out + "\r\n";
}

std::string json_line(const HitView& hit, const HitEvidence* evidence) {
    std::string out = "{";
    json_key(out, "number");
    out += std::to_string(hit.number);
    json_text(out, "rule", hit.rule);
    json_text(out, "file", hit.file);
    json_text(out, "target", hit.target);
    // Without the rule's account these keys are left out altogether, while a known rule without
    // tags or matches has empty arrays, so a reader can tell unknown from none.
    if (evidence && evidence->rule) {
        const RuleHit& rule = *evidence->rule;
        if (rule.rule_namespace) json_text(out, "namespace", *rule.rule_namespace);
        json_key(out, "tags");
        out += '[';
        for (std::size_t i = 0; i < rule.tags.size(); ++i) {
            if (i > 0) out += ',';
            append_json_string(out, rule.tags[i]);
        }
        out += ']';
        json_key(out, "meta");
        out += '{';
        for (const MetaEntry& entry : rule.meta) {
            json_key(out, entry.key);
            json_meta_value(out, entry.value);
        }
        out += '}';
        if (const std::string severity = severity_of(rule); !severity.empty())
            json_text(out, "severity", severity);
        json_key(out, "strings");
        out += '[';
        for (std::size_t i = 0; i < rule.strings.size(); ++i) {
            const PatternMatch& m = rule.strings[i];
            // The brace is written by hand, and json_key() sees it and leaves out the comma before
            // "identifier".
            out += i > 0 ? ",{" : "{";
            json_text(out, "identifier", m.identifier);
            json_key(out, "offset");
            out += std::to_string(m.offset);
            json_text(out, "data", m.data);
            out += '}';
        }
        out += ']';
    }
    if (evidence && evidence->file) {
        // A file that was read has its facts in the record, one that couldn't be read has
        // "file_error" instead, and one not read yet has neither.
        if (const auto& facts = evidence->file->facts) {
            json_key(out, "size");
            out += std::to_string(facts->size);
            json_text(out, "modified", facts->modified);
            json_text(out, "md5", facts->md5);
            json_text(out, "sha1", facts->sha1);
            json_text(out, "sha256", facts->sha256);
        } else {
            json_text(out, "file_error", evidence->file->error);
        }
    }
    return out + "}\n";
}

// Returns false when stopped, with the rows so far already in `out`, so the caller must not take
// that output for a whole export.
bool compose_hits(TextSink& out, ExportFormat format, const HitStore::Snapshot& hits,
                  const std::vector<std::uint32_t>& rows, const EvidenceSource* evidence,
                  std::stop_token stop, std::atomic<std::size_t>* written) {
    // The byte order mark tells spreadsheet programs that the CSV is UTF-8; JSON lines go without
    // it.
    if (format == ExportFormat::csv) out << "\xEF\xBB\xBF" << csv_header();
    HitView hit;
    std::string scratch;
    std::size_t done = 0;
    for (const std::uint32_t row : rows) {
        if (stop.stop_requested()) return false;
        // A row the snapshot can't give is passed over without ending the export.
        if (!hits.read(row, hit, scratch)) continue;
        const std::optional<HitEvidence> found =
            evidence ? evidence->evidence(row) : std::optional<HitEvidence>();
        const HitEvidence* ev = found ? &*found : nullptr;
        out << (format == ExportFormat::csv ? csv_row(hit, ev) : json_line(hit, ev));
        // Published only every 1024 rows to keep the shared counter cheap: 2500 rows show 1024,
        // then 2048, and the line after the loop sets 2500.
        if (written && ++done % 1024 == 0) *written = done;
    }
    // Uses the number of rows asked for, so progress reaches its end even when some were passed
    // over.
    if (written) *written = rows.size();
    return true;
}

std::error_code export_hits(const std::string& path, ExportFormat format,
                            const HitStore::Snapshot& hits, const std::vector<std::uint32_t>& rows,
                            const EvidenceSource* evidence, std::stop_token stop,
                            std::atomic<std::size_t>* written) {
    try {
        // Line breaks are written as they are: CSV's rows end in CR LF on every system.
        return write_text_file(
            path,
            [&](TextSink& sink) {
                if (!compose_hits(sink, format, hits, rows, evidence, stop, written))
                    throw Stopped{};
            },
            WriteMode::replace, PathStyle::posix);
    } catch (const Stopped&) {
        // A stop is thus told apart from a write error by its code; other exceptions pass through
        // to the caller.
        return std::make_error_code(std::errc::operation_canceled);
    }
}

}  // namespace qvr
