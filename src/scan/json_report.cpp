#include "scan/json_report.h"

#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/text_file.h"
#include "scan/product.h"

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
        case TargetStatus::stopped:
            return "stopped";
        case TargetStatus::not_started:
            return "not started";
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

// `value` as a JSON string, escaped the same way as the rest of the document.
void append_string(std::string& out, const std::string& value) {
    out += dump(Json(value));
}

// Whole milliseconds, so the number reads with at most three decimals.
double seconds_3(std::chrono::nanoseconds duration) {
    const auto ms = std::chrono::round<std::chrono::milliseconds>(duration).count();
    return static_cast<double>(ms) / 1000.0;
}

}  // namespace

std::string compose_json_report(const RunRecord& run) {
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

    Json files = Json::array();
    for (const RuleFile& f : run.rule_files)
        files.push_back({{"path", f.path}, {"sha256", or_null(f.sha256)}});
    doc["rules"] = {{"path", run.rules_path}, {"files", std::move(files)}};

    doc["status"] = status_text(run.status);

    Json targets = Json::array();
    for (const TargetRecord& t : run.targets) {
        targets.push_back({{"path", t.path},
                           {"status", status_text(t.status)},
                           {"exit_code", or_null(t.exit_code)},
                           {"lines", t.lines},
                           {"matches", t.matches},
                           {"errors", t.errors},
                           {"first_error", or_null(t.first_error)}});
    }
    doc["targets"] = std::move(targets);

    // The matches, which may run into the hundreds of thousands, are written one by one
    // after the rest in the same layout rather than built as one tree: a fraction of the
    // memory and of the time.
    doc["matches"] = Json::array();
    std::string text = dump(doc);
    if (run.matches.empty()) return text + "\n";
    constexpr std::string_view kEmptyTail = "[]\n}";
    text.resize(text.size() - kEmptyTail.size());
    text += '[';
    std::vector<std::string> target_texts;  // escaped once, not once per match
    for (const TargetRecord& t : run.targets) target_texts.push_back(dump(Json(t.path)));
    // Matches come target by target, each target's count of them in turn.
    std::size_t target = 0;
    std::size_t left_in_target = run.targets.empty() ? 0 : run.targets.front().matches;
    for (std::size_t i = 0; i < run.matches.size(); ++i) {
        while (left_in_target == 0 && target < run.targets.size()) {
            ++target;
            left_in_target = target < run.targets.size() ? run.targets[target].matches : 0;
        }
        if (left_in_target > 0) --left_in_target;
        text += i == 0 ? "\n    {\n      \"number\": " : ",\n    {\n      \"number\": ";
        text += std::to_string(i + 1);
        text += ",\n      \"rule\": ";
        append_string(text, run.matches[i].rule);
        text += ",\n      \"file\": ";
        append_string(text, run.matches[i].file);
        text += ",\n      \"target\": ";
        text += target < target_texts.size() ? target_texts[target] : "null";
        text += "\n    }";
    }
    text += "\n  ]\n}\n";
    return text;
}

std::string json_report_path(const std::string& text_report_path) {
    std::string path = text_report_path;
    if (path.ends_with(".txt")) path.resize(path.size() - 4);
    return path + ".json";
}

std::string write_json_report(const std::string& text_report_path, const std::string& content,
                              PathStyle style) {
    const std::string path = json_report_path(text_report_path);
    const std::error_code ec = write_text_file(path, content, WriteMode::create_new, style);
    if (ec) throw std::system_error(ec, path);
    return path;
}

}  // namespace qvr
