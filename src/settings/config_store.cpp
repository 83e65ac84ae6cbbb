#include "settings/config_store.h"

#include "base/product.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/fs_path.h"
#include "platform/paths.h"
#include "platform/text_file.h"

namespace qvr {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view CONFIG_FILE_NAME = SETTINGS_FILE_NAME;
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

// The file's choices; nothing when it did not load (missing, not a regular file, too
// large, unreadable, or not a JSON object in UTF-8).
std::optional<ScanConfig> read_config(const std::string& path, std::size_t max_bytes) {
    const auto bytes = read_regular_file(path, max_bytes);
    if (!bytes) return std::nullopt;
    // The JSON reader skips a byte-order mark silently, but such a file is not ours.
    if (std::string_view(*bytes).starts_with(UTF8_BOM)) return std::nullopt;
    // The reader rejects invalid UTF-8 and keeps the last value of a key that stands twice.
    const Json parsed = Json::parse(*bytes, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;  // a parse error is "discarded", no object
    ScanConfig config = DEFAULTS();
    take_string(parsed, "yr_path", config.yr_path);
    take_string(parsed, "yara_path", config.yara_path);
    take_targets(parsed, config.targets);
    take_string(parsed, "output_dir", config.output_dir);
    return config;
}

// The bytes `text` takes on disk, where each "\n" is written as the style's line break.
std::size_t stored_size(std::string_view text, PathStyle style) {
    const std::size_t breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return text.size() + breaks * (line_separator(style).size() - 1);
}

namespace fs = std::filesystem;

// The file a save writes: `path`, or, when `path` is a symbolic link to a regular file (or
// to nothing yet), the file the link leads to, so that the link stays. A link to anything
// else (a folder, a device) is itself replaced.
std::string save_target(const std::string& path) {
    fs::path target = to_fs_path(path);
    std::error_code error;
    for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(target, error)); ++hop) {
        const fs::path next = fs::read_symlink(target, error);
        if (error) return path;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    const fs::file_status status = fs::symlink_status(target, error);
    if (fs::is_regular_file(status) || status.type() == fs::file_type::not_found)
        return to_utf8(target);
    return path;
}

// Before `path` is replaced: when something other than a folder stands there and it does
// not load, it is kept as `path` + ".bad" (replacing an older one), so a save never
// destroys a file the user may still want. Returns the name it was kept under, or nothing
// when there was nothing to keep; throws std::system_error when it can't be moved.
std::optional<std::string> keep_unloadable(const std::string& path, std::size_t max_bytes) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(to_fs_path(path), error);
    if (!fs::exists(status) || fs::is_directory(status) || read_config(path, max_bytes))
        return std::nullopt;
    const std::string kept = path + std::string(SETTINGS_KEPT_SUFFIX);
    fs::rename(to_fs_path(path), to_fs_path(kept), error);
    if (error) throw std::system_error(error, "can't move the unreadable file aside: " + path);
    return kept;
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

ScanConfig ConfigStore::load_from(const std::string& path, std::size_t max_bytes) {
    return read_from(path, max_bytes).value_or(DEFAULTS());
}

void ConfigStore::save_to(const std::string& path, const ScanConfig& data, PathStyle style,
                          std::size_t max_bytes) {
    const std::string reason = write_to(path, data, style, max_bytes);
    if (!reason.empty()) std::cout << "[!] Config save failed: " << reason << std::endl;
}

std::optional<ScanConfig> ConfigStore::read_from(const std::string& path, std::size_t max_bytes) {
    try {
        return read_config(path, max_bytes);
    } catch (...) {
        return std::nullopt;
    }
}

std::string ConfigStore::write_to(const std::string& path, const ScanConfig& data, PathStyle style,
                                  std::size_t max_bytes) {
    return write(path, data, style, max_bytes).failure;
}

ConfigWrite ConfigStore::write(const std::string& path, const ScanConfig& data, PathStyle style,
                               std::size_t max_bytes) {
    ConfigWrite result;
    std::optional<std::string> kept;
    try {
        // Serialised and measured first: a record that can't be written moves nothing aside.
        const std::string text = serialize(data);
        const std::size_t stored = stored_size(text, style);
        if (stored > max_bytes) {
            result.failure = "the settings would take " + std::to_string(stored) +
                             " bytes, more than the " + std::to_string(max_bytes) +
                             " a settings file may hold: " + path;
            return result;
        }
        const std::string target = save_target(path);
        kept = keep_unloadable(target, max_bytes);
        if (kept) result.kept_as = *kept;
        const std::error_code error = write_text_file(target, text, WriteMode::replace, style);
        if (!error) {
            if (kept)
                std::cout << "[!] Config file could not be read; kept as: " << *kept << std::endl;
            return result;
        }
        result.failure = error.message() + ": " + target;
    } catch (const std::exception& e) {
        result.failure = e.what();
    }
    if (kept) result.failure += " (the unreadable file was kept as: " + *kept + ")";
    return result;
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
