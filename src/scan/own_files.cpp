#include "scan/own_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/product.h"
#include "platform/file_count.h"
#include "platform/fs_path.h"
#include "platform/temp_files.h"
#include "scan/report.h"

namespace qvr {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view file_name_of(std::string_view path, PathStyle style) {
    const std::size_t cut = path.find_last_of(style == PathStyle::windows ? "\\/" : "/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string OwnFiles::comparable_name(std::string_view name) const {
    std::string text(name);
    if (style_ == PathStyle::windows) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    return text;
}

bool OwnFiles::is_own_file_name(std::string_view name) {
    if (name == SETTINGS_FILE_NAME) return true;
    if (name.starts_with(SETTINGS_FILE_NAME) &&
        name.substr(SETTINGS_FILE_NAME.size()) == SETTINGS_KEPT_SUFFIX)
        return true;
    if (temp_file_owner(name)) return true;
    if (!name.starts_with(REPORT_PREFIX)) return false;
    std::string_view rest = name.substr(REPORT_PREFIX.size());
    if (rest.ends_with(".txt")) {
        rest.remove_suffix(4);
    } else if (rest.ends_with(".json")) {
        rest.remove_suffix(5);
    } else {
        return false;
    }
    // YYYYMMDD_HHMMSS, then maybe _N
    if (rest.size() < 15 || !all_digits(rest.substr(0, 8)) || rest[8] != '_' ||
        !all_digits(rest.substr(9, 6)))
        return false;
    rest.remove_prefix(15);
    return rest.empty() || (rest.front() == '_' && all_digits(rest.substr(1)));
}

OwnFiles::OwnFiles(std::string_view rules_path, PathStyle style) : style_(style) {
    if (rules_path.empty()) return;
    std::error_code ec;
    // yr prints the files of a folder under its canonical path.
    const std::filesystem::path canonical = std::filesystem::canonical(to_fs_path(rules_path), ec);
    rules_ = comparable(ec ? std::string(rules_path) : to_utf8(canonical));
    rules_folder_ = path_kind(rules_path) == PathKind::folder;
    rules_name_ = file_name_of(rules_, style_);
}

// Absolute, in normal form, without Windows' verbatim prefix, in one letter case on Windows.
std::string OwnFiles::comparable(std::string_view path) const {
    std::string text(path);
    if (style_ == PathStyle::windows && text.starts_with("\\\\?\\")) text.erase(0, 4);
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(to_fs_path(text), ec);
    if (!ec) text = to_utf8(absolute.lexically_normal());
    text = normalize_path(text, style_);
    if (style_ == PathStyle::windows) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    return text;
}

bool OwnFiles::holds(std::string_view file) const {
    const std::string_view name = file_name_of(file, style_);
    if (is_own_file_name(name)) return true;
    if (rules_.empty()) return false;
    // By name first, which costs nothing on a flood: the scanner compiles only *.yar and
    // *.yara of a folder, and a rule file is only itself.
    if (rules_folder_ ? !(name.ends_with(".yar") || name.ends_with(".yara"))
                      : comparable_name(name) != rules_name_)
        return false;
    const std::string path = comparable(file);
    if (!rules_folder_) return path == rules_;
    const char separator = style_ == PathStyle::windows ? '\\' : '/';
    return path.size() > rules_.size() && path.starts_with(rules_) &&
           (rules_.ends_with(separator) || path[rules_.size()] == separator);
}

}  // namespace qvr
