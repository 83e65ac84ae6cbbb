#include "settings/config_store.h"

#include "base/product.h"
#include "base/utf8.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/desktop_folder.h"
#include "platform/fs_path.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "settings/options_json.h"

namespace qvr {

namespace {

using Json = SettingsJson;

constexpr std::string_view CONFIG_FILE_NAME = SETTINGS_FILE_NAME;
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Entries are checked one by one: a value of the wrong JSON type, or a text that holds a
// character no name can hold, is left out and named; the default stays in its place.
class EntryReader {
  public:
    explicit EntryReader(std::vector<std::string>& refused) : refused_(refused) {}

    void take_string(const Json& object, const char* key, std::string& field) {
        const auto it = object.find(key);
        if (it == object.end()) return;
        if (usable(*it, key)) field = it->get<std::string>();
    }

    void take_targets(const Json& object, std::vector<std::string>& field) {
        const auto it = object.find("targets");
        if (it == object.end()) return;
        if (!it->is_array()) {
            refused_.push_back("targets: not a list");
            return;
        }
        std::vector<std::string> targets;
        for (std::size_t i = 0; i < it->size(); ++i) {
            if (usable((*it)[i], "targets[" + std::to_string(i) + "]"))
                targets.push_back((*it)[i].get<std::string>());
        }
        field = std::move(targets);
    }

  private:
    bool usable(const Json& value, const std::string& name) {
        if (!value.is_string()) {
            refused_.push_back(name + ": not text");
            return false;
        }
        // A NUL stands where the file held half a UTF-16 character (see mark_lone_surrogates)
        // or wrote one itself: no name holds it.
        if (value.get_ref<const std::string&>().find('\0') != std::string::npos) {
            refused_.push_back(name +
                               ": holds a character that is no text (half of a UTF-16 "
                               "pair, or NUL)");
            return false;
        }
        return true;
    }

    std::vector<std::string>& refused_;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape at `at` in `text`, or -1.
int escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hex_digit(text[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// A "\uD800"-like escape without its other half makes the JSON reader refuse the whole
// file; written as "\u0000" instead, it refuses only the entry that holds it.
std::string mark_lone_surrogates(std::string text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '\\') continue;
        const int unit = escaped_unit(text, i);
        if (unit < 0) {
            ++i;  // an escape of another kind: its second character is no backslash
            continue;
        }
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high) {
            const int next = escaped_unit(text, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                i += 11;  // a whole pair
                continue;
            }
        }
        if (high || low) text.replace(i, 6, "\\u0000");
        i += 5;
    }
    return text;
}

// UTF-16 (`big_endian` or not) to UTF-8; nothing when a surrogate stands alone.
std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    auto unit_at = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? static_cast<char32_t>(a << 8 | b) : static_cast<char32_t>(b << 8 | a);
    };
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t c = unit_at(i);
        if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 3 >= bytes.size()) return std::nullopt;
            const char32_t low = unit_at(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        append_utf8(out, c);
    }
    return out;
}

// The file's text in UTF-8 by its byte-order mark; nothing for UTF-16 that is no text.
std::optional<std::string> decoded_text(std::string bytes) {
    const std::string_view view(bytes);
    if (view.starts_with(UTF8_BOM)) return bytes.substr(UTF8_BOM.size());
    if (view.starts_with("\xFF\xFE")) return utf16_to_utf8(view.substr(2), false);
    if (view.starts_with("\xFE\xFF")) return utf16_to_utf8(view.substr(2), true);
    return bytes;
}

namespace fs = std::filesystem;

// Why `path` gives no bytes to read, told before it is read; empty when it may be read.
std::string unreadable_reason(const std::string& path, std::size_t max_bytes) {
    std::error_code error;
    const fs::file_status status = fs::status(to_fs_path(path), error);
    if (status.type() == fs::file_type::not_found) return "it does not exist";
    if (error) return "it can't be read: " + error.message();
    if (fs::is_directory(status)) return "it is a folder";
    if (!fs::is_regular_file(status)) return "it is no regular file";
    const std::uintmax_t size = fs::file_size(to_fs_path(path), error);
    if (!error && size > max_bytes)
        return "it is larger than the " + std::to_string(max_bytes) +
               " bytes a settings file may hold";
    return {};
}

// The file's JSON object, or nothing with `failure` saying why.
std::optional<Json> parse_settings(const std::string& path, std::size_t max_bytes,
                                   std::string& failure) {
    failure = unreadable_reason(path, max_bytes);
    if (!failure.empty()) return std::nullopt;
    const auto bytes = read_regular_file(path, max_bytes);
    if (!bytes) {
        failure = "it can't be read";
        return std::nullopt;
    }
    const std::optional<std::string> text = decoded_text(*bytes);
    if (!text) {
        failure = "it is not valid JSON: its UTF-16 text holds half a character";
        return std::nullopt;
    }
    // The reader rejects invalid UTF-8 and keeps the last value of a key that stands twice.
    Json parsed;
    try {
        parsed = Json::parse(mark_lone_surrogates(*text));
    } catch (const Json::exception& e) {
        // "[json.exception.parse_error.101] parse error at line 3, column 5: ..."
        std::string what = e.what();
        const std::size_t at = what.find("] ");
        failure = "it is not valid JSON: " + (at == std::string::npos ? what : what.substr(at + 2));
        return std::nullopt;
    }
    if (!parsed.is_object()) {
        failure = "it is not valid JSON: no object of settings";
        return std::nullopt;
    }
    return parsed;
}

ConfigRead read_config_reporting(const std::string& path, std::size_t max_bytes) {
    ConfigRead result;
    const std::optional<Json> parsed = parse_settings(path, max_bytes, result.failure);
    if (!parsed) return result;
    ScanConfig config = DEFAULTS();
    EntryReader entries(result.refused);
    entries.take_string(*parsed, "yr_path", config.yr_path);
    entries.take_string(*parsed, "yara_path", config.yara_path);
    entries.take_targets(*parsed, config.targets);
    entries.take_string(*parsed, "output_dir", config.output_dir);
    read_options(*parsed, config.options, result.refused);
    result.config = std::move(config);
    return result;
}

// What a newer version wrote into the file about to be replaced, to be written again.
UnknownSettings kept_settings(const std::string& path, std::size_t max_bytes) {
    std::string failure;
    const std::optional<Json> parsed = parse_settings(path, max_bytes, failure);
    return parsed ? unknown_settings(*parsed) : UnknownSettings{};
}

std::string serialize_keeping(const ScanConfig& data, const UnknownSettings& kept) {
    Json object = Json::object();
    object["yr_path"] = data.yr_path;
    object["yara_path"] = data.yara_path;
    object["targets"] = data.targets;
    object["output_dir"] = data.output_dir;
    Json options = options_json(data.options, kept.options);
    if (!options.is_null()) object["options"] = std::move(options);
    for (const auto& [key, value] : kept.top.items()) object[key] = value;
    // Indent 2, non-ASCII written as itself; invalid UTF-8 throws rather than being altered.
    return object.dump(2, ' ', false, Json::error_handler_t::strict);
}

// The file's choices; nothing when it did not load (missing, not a regular file, too
// large, unreadable, or not a JSON object in UTF-8 or UTF-16).
std::optional<ScanConfig> read_config(const std::string& path, std::size_t max_bytes) {
    return read_config_reporting(path, max_bytes).config;
}

// The bytes `text` takes on disk, where each "\n" is written as the style's line break.
std::size_t stored_size(std::string_view text, PathStyle style) {
    const std::size_t breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    return text.size() + breaks * (line_separator(style).size() - 1);
}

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
    static const ScanConfig defaults{{}, {}, {}, desktop_dir()};
    return defaults;
}

ConfigRead ConfigStore::read(const std::string& path, std::size_t max_bytes) {
    try {
        return read_config_reporting(path, max_bytes);
    } catch (const std::exception& e) {
        ConfigRead failed;
        failed.failure = std::string("it can't be read: ") + e.what();
        return failed;
    }
}

ConfigWrite ConfigStore::write(const std::string& path, const ScanConfig& data, PathStyle style,
                               std::size_t max_bytes) {
    ConfigWrite result;
    std::optional<std::string> kept;
    try {
        // Serialised and measured first: a record that can't be written moves nothing aside.
        const std::string target = save_target(path);
        const std::string text = serialize_keeping(data, kept_settings(target, max_bytes));
        const std::size_t stored = stored_size(text, style);
        if (stored > max_bytes) {
            result.failure = "the settings would take " + std::to_string(stored) +
                             " bytes, more than the " + std::to_string(max_bytes) +
                             " a settings file may hold: " + path;
            return result;
        }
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

}  // namespace qvr
