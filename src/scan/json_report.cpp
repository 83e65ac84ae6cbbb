#include "scan/json_report.h"

#include <charconv>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/product.h"
#include "base/utf8.h"
#include "platform/text_file.h"
#include "scan/hit_encoding.h"
#include "scan/json_string.h"
#include "scan/visible_text.h"

namespace qvr {

namespace {

using Json = nlohmann::ordered_json;

const char* status_text(RunStatus status) {
    switch (status) {
        case RunStatus::completed:
            return "completed";
        case RunStatus::stopped:
            return "stopped";
        case RunStatus::incomplete:
            return "incomplete";
    }
    return "incomplete";
}

const char* status_text(TargetStatus status) {
    switch (status) {
        case TargetStatus::scanned:
            return "scanned";
        case TargetStatus::failed:
            return "failed";
        case TargetStatus::missing:
            return "missing";
        case TargetStatus::stopped:
            return "stopped";
        case TargetStatus::not_started:
            return "not started";
        case TargetStatus::timed_out:
            return "timed out";
    }
    return "failed";
}

template <class T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Decoded scanner text is valid UTF-8 already; a rule file's name read from the disk may
// not be, and must not make the whole report fail.
std::string dump(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Whole milliseconds, so the number reads with at most three decimals.
double seconds_3(std::chrono::nanoseconds duration) {
    const auto ms = std::chrono::round<std::chrono::milliseconds>(duration).count();
    return static_cast<double>(ms) / 1000.0;
}

Json meta_value(const MetaValue& value) {
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, MetaBytes>) {
                // Bytes that are no UTF-8, as the scanner gives them: a list of numbers.
                Json bytes = Json::array();
                for (const char c : v.bytes) bytes.push_back(static_cast<unsigned char>(c));
                return bytes;
            } else {
                return v;
            }
        },
        value);
}

// A match's evidence keys, each on its line at the match's indent. A match of the text
// channel has none: each is null, as is every count of strings not asked for.
void append_number(std::string& out, std::uint64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// `indent` spaces after a line break: the layout the library prints, two spaces a level.
void new_line(std::string& out, std::size_t indent) {
    out.push_back('\n');
    out.append(indent, ' ');
}

void append_meta_value(std::string& out, const MetaValue& value, std::size_t indent) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        append_json_string(out, *text);
    } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
        char digits[24];
        out.append(digits, std::to_chars(digits, digits + sizeof digits, *number).ptr);
    } else if (const auto* bytes = std::get_if<MetaBytes>(&value)) {
        // Bytes that are no UTF-8, as the scanner gives them: a list of numbers.
        if (bytes->bytes.empty()) {
            out.append("[]");
            return;
        }
        out.push_back('[');
        for (std::size_t i = 0; i < bytes->bytes.size(); ++i) {
            if (i > 0) out.push_back(',');
            new_line(out, indent + 2);
            append_number(out, static_cast<unsigned char>(bytes->bytes[i]));
        }
        new_line(out, indent);
        out.push_back(']');
    } else {
        out.append(dump(meta_value(value)));  // null, a truth value, a real number
    }
}

// A match's evidence keys, each on its line at the match's indent, as the library would
// print them: written by hand, for a flood's million hits each has. A match of the text
// channel has none: each is null, as is every count of strings not asked for.
void append_evidence(std::string& record, std::string_view encoded, bool strings_shown) {
    const std::optional<RuleHit> hit = decode_hit(encoded);
    if (!hit) {
        record.append(
            ",\n      \"namespace\": null,\n      \"tags\": null,\n      \"meta\": null,\n"
            "      \"strings\": null,\n      \"strings_not_shown\": null");
        return;
    }
    record.append(",\n      \"namespace\": ");
    if (hit->rule_namespace) {
        append_json_string(record, *hit->rule_namespace);
    } else {
        record.append("null");
    }
    record.append(",\n      \"tags\": ");
    if (hit->tags.empty()) {
        record.append("[]");
    } else {
        record.push_back('[');
        for (std::size_t i = 0; i < hit->tags.size(); ++i) {
            record.append(i > 0 ? ",\n        " : "\n        ");
            append_json_string(record, hit->tags[i]);
        }
        record.append("\n      ]");
    }
    // As the scanner gives it: [key, value] pairs in the rule's order, a key may repeat.
    record.append(",\n      \"meta\": ");
    if (hit->meta.empty()) {
        record.append("[]");
    } else {
        record.push_back('[');
        for (std::size_t i = 0; i < hit->meta.size(); ++i) {
            record.append(i > 0 ? ",\n        [\n          " : "\n        [\n          ");
            append_json_string(record, hit->meta[i].key);
            record.append(",\n          ");
            append_meta_value(record, hit->meta[i].value, 10);
            record.append("\n        ]");
        }
        record.append("\n      ]");
    }
    if (!strings_shown) {
        record.append(",\n      \"strings\": null,\n      \"strings_not_shown\": null");
        return;
    }
    record.append(",\n      \"strings\": ");
    if (hit->strings.empty()) {
        record.append("[]");
    } else {
        record.push_back('[');
        for (std::size_t i = 0; i < hit->strings.size(); ++i) {
            const PatternMatch& m = hit->strings[i];
            record.append(i > 0 ? ",\n        {\n          \"identifier\": "
                                : "\n        {\n          \"identifier\": ");
            append_json_string(record, m.identifier);
            record.append(",\n          \"offset\": ");
            append_number(record, m.offset);
            record.append(",\n          \"data\": ");
            append_json_string(record, m.data);
            if (m.xor_key) {
                record.append(",\n          \"xor_key\": ");
                append_number(record, *m.xor_key);
            }
            if (m.plaintext) {
                record.append(",\n          \"plaintext\": ");
                append_json_string(record, *m.plaintext);
            }
            record.append("\n        }");
        }
        record.append("\n      ]");
    }
    record.append(",\n      \"strings_not_shown\": ");
    append_number(record, hit->strings_not_shown);
}

Json file_entry(const MatchedFiles::Entry& file) {
    if (!file.evidence) return {{"error", "not read"}};
    if (!file.evidence->facts) return {{"error", file.evidence->error}};
    const FileFacts& facts = *file.evidence->facts;
    return {{"size", facts.size},
            {"modified", facts.modified},
            {"md5", facts.md5},
            {"sha1", facts.sha1},
            {"sha256", facts.sha256}};
}

// Every option, null or false where it was not set, as the run was given them.
Json options_record(const ScanOptions& o) {
    Json defines = Json::array();
    for (const ExternalVariable& v : o.defines)
        defines.push_back(
            {{"name", v.name}, {"type", variable_type_name(v.type)}, {"value", v.value}});
    return {{"exclusions", o.exclusions},
            {"skip_larger", or_null(o.skip_larger)},
            {"timeout_seconds", or_null(o.timeout_seconds)},
            {"threads", or_null(o.threads)},
            {"cpu_limit", or_null(o.cpu_limit)},
            {"path_as_namespace", o.path_as_namespace},
            {"defines", std::move(defines)},
            {"ignore_invalid_rules", o.ignore_invalid_rules},
            {"disabled_warnings", o.disabled_warnings},
            {"relaxed_re_syntax", o.relaxed_re_syntax}};
}

// Every member of the report before its matched files, in their order.
Json document_without_matches(const RunRecord& run) {
    Json doc;
    doc["product"] = APP_TITLE;
    doc["version"] = APP_VERSION;
    doc["report_text"] = run.report_text;
    doc["started"] = run.started;
    doc["finished"] = run.finished;
    doc["duration_seconds"] = seconds_3(run.duration);
    doc["host"] = or_null(run.host);
    doc["user"] = or_null(run.user);
    doc["scanner"] = {{"path", run.scanner_path}, {"version", or_null(run.scanner_version)}};
    doc["channel"] = std::string(channel_name(run.channel));

    Json files = Json::array();
    for (const RuleFile& f : run.rule_files)
        files.push_back({{"path", f.path}, {"sha256", or_null(f.sha256)}});
    doc["rules"] = {{"path", run.rules_path}, {"files", std::move(files)}};
    // Only when the list is short, so a complete run's report stays as it was.
    if (!run.rules_unlisted_folders.empty())
        doc["rules"]["unlisted_folders"] = run.rules_unlisted_folders;
    doc["rules"]["compile_error"] = or_null(run.rules_compile_error);
    // Only when invalid rules were to be skipped: the rules that were.
    if (run.options.ignore_invalid_rules) {
        Json skipped = Json::array();
        for (const SkippedRule& rule : run.skipped_rules)
            skipped.push_back({{"rule", rule.rule}, {"reason", rule.reason}});
        doc["rules"]["skipped"] = std::move(skipped);
    }
    doc["options"] = options_record(run.options);

    doc["status"] = status_text(run.status);
    doc["files_scanned"] = or_null(run.files_scanned);
    // The files the options left out, each only when its option was set.
    if (run.files_excluded) doc["files_excluded"] = *run.files_excluded;
    if (run.files_skipped) doc["files_skipped"] = *run.files_skipped;
    doc["files_matched"] = run.files.count();
    Json warnings = Json::array();
    for (const RuleWarning& w : run.rule_warnings)
        warnings.push_back({{"code", w.code}, {"text", w.text}});
    doc["warnings"] = std::move(warnings);

    Json targets = Json::array();
    for (const TargetRecord& t : run.targets) {
        Json target = {{"path", t.path},
                       {"status", status_text(t.status)},
                       {"exit_code", or_null(t.exit_code)},
                       {"files_scanned", or_null(t.files_scanned)}};
        if (t.files_excluded) target["files_excluded"] = *t.files_excluded;
        if (t.files_skipped) target["files_skipped"] = *t.files_skipped;
        target["lines"] = t.lines;
        target["matches"] = t.matches;
        target["errors"] = t.errors;
        target["first_error"] = or_null(t.first_error);
        // A path that is no text (bytes given on a command line) is written with U+FFFD.
        if (!is_valid_utf8(t.path) || is_inexact_name(t.path)) target["path_exact"] = false;
        // Only when there is one, so a target's record stays as it was otherwise.
        if (t.unfinished_line) target["unfinished_line"] = *t.unfinished_line;
        if (t.leftover_lines) target["leftover_lines"] = *t.leftover_lines;
        targets.push_back(std::move(target));
    }
    doc["targets"] = std::move(targets);

    // Matches in our own files (the rule files in use, our reports, settings and
    // temporaries): no threats, yet each one on record with why.
    Json not_counted = Json::array();
    for (const NotCountedRecord& r : run.not_counted) {
        not_counted.push_back({{"rule", r.match.rule},
                               {"file", r.match.file},
                               {"reason", own_file_kind_text(r.match.kind)},
                               {"target", r.target}});
    }
    doc["not_counted_total"] = run.not_counted_total;
    doc["not_counted"] = std::move(not_counted);
    return doc;
}

// What was read of each file a threat was found in, keyed by its exact name, and how many
// files past the limit are only counted. Written as text, not built as the library's ordered
// object, whose every insertion looks through all the keys before it.
void write_matched_files(TextSink& out, const MatchedFiles& files) {
    std::string text = "  \"files\": {";
    bool first = true;
    for (const MatchedFiles::Entry& file : files.kept()) {
        text.append(first ? "\n    " : ",\n    ");
        first = false;
        append_json_string(text, file.path);
        text.append(": ");
        // Strings are printed escaped, so every line break is the layout's own.
        for (const char c : dump(file_entry(file))) {
            text.push_back(c);
            if (c == '\n') text.append("    ");
        }
    }
    text.append(first ? "},\n" : "\n  },\n");
    text.append("  \"files_not_listed\": ")
        .append(std::to_string(files.not_listed()))
        .append(",\n");
    out << text;
}

// The document's opening and its members, each as the library prints it, one level in.
void write_members(TextSink& out, const Json& doc) {
    out << "{\n";
    std::string member;
    for (const auto& [key, value] : doc.items()) {
        // Strings are printed escaped, so every line break is the layout's own.
        const std::string text = dump(value);
        member.assign("  ").append(dump(Json(key))).append(": ");
        for (std::size_t from = 0;;) {
            const std::size_t at = text.find('\n', from);
            member.append(text, from, at == std::string::npos ? std::string::npos : at + 1 - from);
            if (at == std::string::npos) break;
            member.append("  ");
            from = at + 1;
        }
        out << member << ",\n";
    }
}

// The matches, one record each, in the document's layout; not the list's closing.
void write_matches(TextSink& out, const RunRecord& run) {
    std::vector<std::string> target_texts;  // escaped once, not once per match
    for (const TargetRecord& t : run.targets) target_texts.push_back(dump(Json(t.path)));
    // Each target's matches are its range of the list; the targets' ranges come in order.
    std::size_t target = 0;
    const auto target_of = [&](std::size_t index) -> std::string_view {
        while (target < run.targets.size() && run.targets[target].end_match <= index) ++target;
        if (target == run.targets.size() || index < run.targets[target].first_match) return "null";
        return target_texts[target];
    };
    // Each match is built in a buffer that is reused, and goes to the sink in one piece.
    std::string record;
    std::size_t index = 0;
    for (const MatchView match : run.matches) {
        char digits[24];
        char* const digits_end = std::to_chars(digits, digits + sizeof digits, index + 1).ptr;
        record.assign(index == 0 ? "\n    {\n      \"number\": " : ",\n    {\n      \"number\": ");
        record.append(digits, digits_end).append(",\n      \"rule\": ");
        append_json_string(record, match.rule);
        record.append(",\n      \"file\": ");
        append_json_string(record, match.file);
        // The scanner printed bytes of the name that are no text as U+FFFD: it may be more
        // than one file.
        if (is_inexact_name(match.file)) record.append(",\n      \"file_exact\": false");
        record.append(",\n      \"target\": ");
        record.append(target_of(index));
        append_evidence(record, match.evidence, run.strings_shown);
        record.append("\n    }");
        out << record;
        ++index;
    }
}

}  // namespace

void compose_json_report(TextSink& out, const RunRecord& run) {
    // The matches, which may run into the millions, are written one by one after the rest
    // in the same layout rather than built as one tree: a fraction of the memory and of the
    // time, and never the whole text at once. So the document's frame is written here.
    write_members(out, document_without_matches(run));
    write_matched_files(out, run.files);
    out << "  \"matches\": [";
    if (run.matches.empty()) {
        out << "]\n}\n";
        return;
    }
    write_matches(out, run);
    out << "\n  ]\n}\n";
}

std::string compose_json_report(const RunRecord& run) {
    return compose_to_string([&](TextSink& out) { compose_json_report(out, run); });
}

std::string json_report_path(const std::string& text_report_path) {
    std::string path = text_report_path;
    if (path.ends_with(".txt")) path.resize(path.size() - 4);
    return path + ".json";
}

namespace {

std::string write_beside(const std::string& text_report_path, const TextComposer& compose,
                         PathStyle style) {
    const std::string path = json_report_path(text_report_path);
    const std::error_code ec = write_text_file(path, compose, WriteMode::create_new, style);
    if (ec) throw std::system_error(ec, path);
    return path;
}

}  // namespace

std::string write_json_report(const std::string& text_report_path, const RunRecord& run,
                              PathStyle style) {
    return write_beside(
        text_report_path, [&run](TextSink& out) { compose_json_report(out, run); }, style);
}

std::string write_json_report(const std::string& text_report_path, const std::string& content,
                              PathStyle style) {
    return write_beside(
        text_report_path, [&content](TextSink& out) { out << content; }, style);
}

}  // namespace qvr
