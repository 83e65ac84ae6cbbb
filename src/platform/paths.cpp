#include "platform/paths.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace qvr {

namespace {

bool is_separator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::windows && c == '\\');
}

bool is_drive_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Length of the part of a Windows path (already written with backslashes) that is kept as
// it is: a drive "C:", or the two backslashes and the server name of a UNC path; 0 when
// there is none. A share name after the server is an ordinary, rooted segment.
std::size_t windows_prefix_length(std::string_view p) {
    if (p.size() >= 2 && is_drive_letter(p[0]) && p[1] == ':') return 2;
    // UNC: exactly two leading separators, then a server name.
    if (p.size() >= 3 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\') {
        return std::min(p.find('\\', 2), p.size());
    }
    return 0;
}

}  // namespace

std::string normalize_path(std::string_view path, PathStyle style) {
    if (path.empty()) return {};

    const char sep = style == PathStyle::windows ? '\\' : '/';
    std::string p(path);
    if (style == PathStyle::windows) {
        for (char& c : p) {
            if (c == '/') c = '\\';
        }
    }

    std::string_view view(p);
    std::string prefix;
    if (style == PathStyle::windows) {
        std::size_t n = windows_prefix_length(view);
        prefix.assign(view.substr(0, n));
        view.remove_prefix(n);
    }
    // After "C:" a separator makes the drive root; without one the path stays relative
    // to that drive's current folder.
    const bool rooted = !view.empty() && view.front() == sep;

    std::string rest;
    std::size_t pos = 0;
    while (pos <= view.size()) {
        std::size_t end = view.find(sep, pos);
        if (end == std::string_view::npos) end = view.size();
        std::string_view segment = view.substr(pos, end - pos);
        if (!segment.empty() && segment != ".") {
            if (!rest.empty()) rest += sep;
            rest += segment;
        }
        pos = end + 1;
    }

    const bool unc = prefix.size() >= 2 && prefix[0] == '\\';
    std::string result = prefix;
    // A drive root keeps its separator (C:\), a bare server name gets none after it.
    if (rooted && !(unc && rest.empty())) result += sep;
    result += rest;
    // Everything dropped from a relative path ("./", "."): it still means this folder.
    if (result.empty()) return std::string(1, '.');
    return result;
}

std::string operand_path(std::string_view path, PathStyle style) {
    std::string result;
    if (path.starts_with('-')) result = style == PathStyle::windows ? ".\\" : "./";
    result += path;
    return result;
}

std::string join_path(std::string_view folder, std::string_view name, PathStyle style) {
    std::string result(folder);
    const bool bare_drive = style == PathStyle::windows && folder.size() == 2 &&
                            is_drive_letter(folder[0]) && folder[1] == ':';
    // "C:" + "x" is "C:x" (the drive's current folder), not the drive root.
    if (!result.empty() && !is_separator(result.back(), style) && !bare_drive) {
        result += style == PathStyle::windows ? '\\' : '/';
    }
    result += name;
    return result;
}

std::string_view line_separator(PathStyle style) {
    return style == PathStyle::windows ? std::string_view("\r\n") : std::string_view("\n");
}

std::string to_platform_newlines(std::string_view text, PathStyle style) {
    const std::string_view separator = line_separator(style);
    if (separator == "\n") return std::string(text);
    std::string result;
    result.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        if (c == '\n') {
            result += separator;
        } else {
            result += c;
        }
    }
    return result;
}

}  // namespace qvr
