#include "platform/command_interpreter.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

// The path as Windows resolves it before it opens anything (as GetFullPathNameW does, by
// the text alone): "." segments dropped, ".." takes the segment before it away. So
// "x.bat\\sub\\.." is the batch file "x.bat".
std::string resolved_dots(std::string_view path) {
    std::size_t lead = 0;  // separators before the first name ("\\\\server", "\\")
    while (lead < path.size() && (path[lead] == '/' || path[lead] == '\\')) ++lead;
    std::vector<std::string_view> names;
    bool dots = false;  // any "." or ".." segment: else the path stays as written
    std::size_t start = lead;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(start, end - start);
        if (name == "." || name == "..") dots = true;
        if (name == "..") {
            // Never above a drive ("C:") or the root; kept at the front of a relative path.
            const bool at_drive =
                names.size() == 1 && names.front().size() == 2 && names.front()[1] == ':';
            if (!names.empty() && names.back() != ".." && !at_drive) {
                names.pop_back();
            } else if (lead == 0 && !at_drive) {
                names.push_back(name);
            }
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        start = end + 1;
    }
    if (!dots) return std::string(path);
    std::string out(path.substr(0, lead));
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += '\\';
        out += names[i];
    }
    return out;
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
    const std::string resolved = resolved_dots(program);
    const std::string_view name = effective_file_name(resolved);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = name.substr(dot);
    return iequals_ascii(extension, ".bat") || iequals_ascii(extension, ".cmd");
}

bool lacks_extension(std::string_view program, PathStyle style) {
    if (style != PathStyle::windows) return false;
    const std::string resolved = resolved_dots(program);
    const std::string_view name = effective_file_name(resolved);
    return !name.empty() && name.find('.') == std::string_view::npos;
}

bool runs_through_command_interpreter(std::string_view program, PathStyle style) {
    if (is_batch_file_name(program, style)) return true;
    if (!lacks_extension(program, style)) return false;
    // Windows folds letter case itself; on other systems this probe serves the tests.
    std::string base = resolved_dots(program);
    while (!base.empty() && (base.back() == '.' || base.back() == ' ')) base.pop_back();
    return exists(base + ".bat") || exists(base + ".cmd") || exists(base + ".BAT") ||
           exists(base + ".CMD");
}

}  // namespace qvr
