#include "platform/command_interpreter.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/fs_path.h"

namespace qvr {

namespace {

// The file name as Windows opens it: after the last separator (and a drive's "C:"), up to a
// stream name, without trailing dots and spaces.
std::string_view effective_file_name(std::string_view program) {
    const std::size_t sep = program.find_last_of("/\\");
    std::string_view name = sep == std::string_view::npos ? program : program.substr(sep + 1);
    if (sep == std::string_view::npos && name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos)
        name = name.substr(0, colon);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    return name;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(to_fs_path(path), ignored);
}

}  // namespace

bool is_batch_file_name(std::string_view program, PathStyle style) {
    if (style != PathStyle::windows) return false;
    const std::string_view name = effective_file_name(program);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = name.substr(dot);
    return iequals_ascii(extension, ".bat") || iequals_ascii(extension, ".cmd");
}

bool lacks_extension(std::string_view program, PathStyle style) {
    if (style != PathStyle::windows) return false;
    const std::string_view name = effective_file_name(program);
    return !name.empty() && name.find('.') == std::string_view::npos;
}

bool runs_through_command_interpreter(std::string_view program, PathStyle style) {
    if (is_batch_file_name(program, style)) return true;
    if (!lacks_extension(program, style)) return false;
    // Windows folds letter case itself; on other systems this probe serves the tests.
    std::string base(program);
    while (!base.empty() && (base.back() == '.' || base.back() == ' ')) base.pop_back();
    return exists(base + ".bat") || exists(base + ".cmd") || exists(base + ".BAT") ||
           exists(base + ".CMD");
}

}  // namespace qvr
