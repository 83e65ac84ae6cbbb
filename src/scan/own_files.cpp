/*
 * Decides whether a matched path is one of the program's own files by comparing path spellings.
 * The constructor turns each known place into its forms once; kind_of builds the forms of a
 * matched file the same way and takes two paths as the same file when they share a form. Names are
 * stored beside the forms and compared first, because building forms asks the file system.
 * Relative paths are resolved at each call, so the working folder must not change between
 * construction and the queries.
 */
#include "scan/own_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "base/product.h"
#include "platform/fs_path.h"
#include "platform/temp_files.h"
#include "scan/report.h"

namespace qvr {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Index where the last path component begins: "a/b.yar" gives 2. A path without a separator gives
// 0, and one ending in a separator gives its length, so the name taken from there is empty.
std::size_t name_start(std::string_view path, PathStyle style) {
    const std::size_t cut = path.find_last_of(style == PathStyle::windows ? "\\/" : "/");
    return cut == std::string_view::npos ? 0 : cut + 1;
}

std::string lower_on_windows(std::string text, PathStyle style) {
    if (style == PathStyle::windows) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    return text;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string_view own_file_kind_text(OwnFileKind kind) {
    switch (kind) {
        case OwnFileKind::rule_file:
            return "rule file in use";
        case OwnFileKind::report:
            return "report of this program";
        case OwnFileKind::temporary:
            return "temporary file of this program";
        case OwnFileKind::settings:
            return "settings file of this program";
    }
    return "rule file in use";
}

bool OwnFiles::is_report_name(std::string_view name) {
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
    // "20240131_120000_2" loses its 15 stamp characters here and leaves "_2", which passes. A lone
    // "_" fails because all_digits refuses empty text. Only digits are checked, so an impossible
    // date passes too.
    rest.remove_prefix(15);
    return rest.empty() || (rest.front() == '_' && all_digits(rest.substr(1)));
}

OwnFiles::OwnFiles(const OwnPlaces& places, PathStyle style) : style_(style) {
    // Empty places are skipped because forms would put "./" or ".\" before the empty text and so
    // name the working folder; a member left empty matches nothing.
    if (!places.report_folder.empty()) report_folder_ = forms(places.report_folder);
    if (!places.temp_folder.empty()) temp_folder_ = forms(places.temp_folder);
    for (const std::string& file : places.settings_files) {
        if (file.empty()) continue;
        for (const std::string& path : {file, file + std::string(SETTINGS_KEPT_SUFFIX)}) {
            settings_.push_back(forms(path));
            settings_names_.push_back(
                lower_on_windows(path.substr(name_start(path, style_)), style_));
        }
    }
    if (!places.compiled_rules.empty()) {
        compiled_ = forms(places.compiled_rules);
        compiled_name_ = lower_on_windows(
            places.compiled_rules.substr(name_start(places.compiled_rules, style_)), style_);
    }
    for (const std::string& file : places.rule_files) {
        rules_.push_back(forms(file));
        rule_names_.push_back(lower_on_windows(file.substr(name_start(file, style_)), style_));
    }
}

// Absolute, in normal form, without Windows' verbatim prefix, in one letter case on Windows.
std::string OwnFiles::comparable(std::string_view path) const {
    std::string text(path);
    if (style_ == PathStyle::windows && text.starts_with("\\\\?\\")) text.erase(0, 4);
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(to_fs_path(text), ec);
    // When no absolute path can be made, the text is compared as given, only normalized.
    if (!ec) text = to_utf8(absolute.lexically_normal());
    return lower_on_windows(normalize_path(text, style_), style_);
}

std::vector<std::string> OwnFiles::forms(std::string_view path) const {
    std::string text(path);
    // A bare name is a file in the working folder.
    if (name_start(text, style_) == 0 && text != "." && text != "..")
        text = (style_ == PathStyle::windows ? ".\\" : "./") + text;
    std::vector<std::string> out{comparable(text)};
    std::error_code ec;
    // canonical needs the path to exist, so a file already gone has only its written form.
    const std::filesystem::path resolved = std::filesystem::canonical(to_fs_path(text), ec);
    if (!ec) {
        std::string real = comparable(to_utf8(resolved));
        if (real != out.front()) out.push_back(std::move(real));
    }
    return out;
}

// One common form is enough: with /a linked to /b, a file given as /a/x has the forms /a/x and
// /b/x and so meets a place known as /b/x.
bool OwnFiles::any_shared(const std::vector<std::string>& a,
                          const std::vector<std::string>& b) const {
    return std::any_of(a.begin(), a.end(), [&](const std::string& x) { return contains(b, x); });
}

// Whether `file` lies directly in the folder of the given forms.
bool OwnFiles::in_folder(std::string_view file, const std::vector<std::string>& folder) const {
    if (folder.empty()) return false;
    // The separator stays on the parent, so "/r.txt" yields "/"; an empty parent is left to mean a
    // bare name.
    std::string parent(file.substr(0, name_start(file, style_)));
    if (parent.empty()) parent = ".";
    return any_shared(forms(parent), folder);
}

std::optional<OwnFileKind> OwnFiles::kind_of(std::string_view file) const {
    // By name first, which costs nothing on a flood; the place only for a name of ours.
    const std::string_view raw_name = file.substr(name_start(file, style_));
    const std::string name = lower_on_windows(std::string(raw_name), style_);
    // A name that matches while its place does not falls through to the later kinds instead of
    // ending the search.
    if (contains(rule_names_, name)) {
        const std::vector<std::string> mine = forms(file);
        for (const std::vector<std::string>& rule : rules_)
            if (any_shared(mine, rule)) return OwnFileKind::rule_file;
    }
    if (contains(settings_names_, name)) {
        const std::vector<std::string> mine = forms(file);
        for (const std::vector<std::string>& settings : settings_)
            if (any_shared(mine, settings)) return OwnFileKind::settings;
    }
    // Without compiled rules the stored name is empty, as is the name of a path ending in a
    // separator; the first test keeps the two from comparing equal.
    if (!compiled_name_.empty() && name == compiled_name_ && any_shared(forms(file), compiled_))
        return OwnFileKind::temporary;
    if (is_report_name(raw_name) && in_folder(file, report_folder_)) return OwnFileKind::report;
    if (temp_file_owner(raw_name) &&
        (in_folder(file, report_folder_) || in_folder(file, temp_folder_)))
        return OwnFileKind::temporary;
    return std::nullopt;
}

}  // namespace qvr
