#include "settings/config_store.h"

#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string_view>

#include "platform/paths.h"
#include "platform/text_file.h"

namespace qvr {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view CONFIG_FILE_NAME = "qvr_yara_x_config.json";
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// A value of the wrong JSON type leaves the default in place.
void take_string(const Json& object, const char* key, std::string& field) {
    const auto it = object.find(key);
    if (it != object.end() && it->is_string()) field = it->get<std::string>();
}

// Only the string entries of `targets` are kept: a stray number or null in a hand-edited
// file should not cost the user the rest of the list.
void take_targets(const Json& object, std::vector<std::string>& field) {
    const auto it = object.find("targets");
    if (it == object.end() || !it->is_array()) return;
    std::vector<std::string> targets;
    for (const auto& entry : *it) {
        if (entry.is_string()) targets.push_back(entry.get<std::string>());
    }
    field = std::move(targets);
}

std::optional<ScanConfig> parse_config(const std::string& bytes) {
    ScanConfig config = DEFAULTS();
    // The JSON reader skips a byte-order mark silently, but such a file is not ours.
    if (std::string_view(bytes).starts_with(UTF8_BOM)) return std::nullopt;
    // The reader rejects invalid UTF-8 and keeps the last value of a key that stands twice.
    const Json parsed = Json::parse(bytes);
    if (!parsed.is_object()) return std::nullopt;
    take_string(parsed, "yr_path", config.yr_path);
    take_string(parsed, "yara_path", config.yara_path);
    take_targets(parsed, config.targets);
    take_string(parsed, "output_dir", config.output_dir);
    return config;
}

}  // namespace

const std::string& CONFIG_PATH() {
    static const std::string path = join_path(app_base_path(), CONFIG_FILE_NAME);
    return path;
}

const ScanConfig& DEFAULTS() {
    static const ScanConfig defaults{{}, {}, {}, join_path(home_dir(), "Desktop")};
    return defaults;
}

ScanConfig ConfigStore::load() {
    return load_from(CONFIG_PATH());
}

void ConfigStore::save(const ScanConfig& data) {
    save_to(CONFIG_PATH(), data);
}

ScanConfig ConfigStore::load_from(const std::string& path) {
    return read_from(path).value_or(DEFAULTS());
}

void ConfigStore::save_to(const std::string& path, const ScanConfig& data, PathStyle style) {
    const std::string reason = write_to(path, data, style);
    if (!reason.empty()) std::cout << "[!] Config save failed: " << reason << std::endl;
}

std::optional<ScanConfig> ConfigStore::read_from(const std::string& path) {
    try {
        const auto bytes = read_file_bytes(path);
        if (!bytes) return std::nullopt;
        return parse_config(*bytes);
    } catch (...) {
        return std::nullopt;
    }
}

std::string ConfigStore::write_to(const std::string& path, const ScanConfig& data,
                                  PathStyle style) {
    try {
        const std::error_code error =
            write_text_file(path, serialize(data), WriteMode::replace, style);
        if (!error) return {};
        return error.message() + ": " + path;
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string ConfigStore::serialize(const ScanConfig& data) {
    Json object = Json::object();
    object["yr_path"] = data.yr_path;
    object["yara_path"] = data.yara_path;
    object["targets"] = data.targets;
    object["output_dir"] = data.output_dir;
    // Indent 2, non-ASCII written as itself; invalid UTF-8 throws rather than being altered.
    return object.dump(2, ' ', false, Json::error_handler_t::strict);
}

}  // namespace qvr
