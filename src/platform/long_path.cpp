#include "platform/long_path.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qvr {

namespace {

// UTF-16 units of UTF-8 text: one per character, two for one beyond U+FFFF.
std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool is_drive_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::vector<std::string_view> segments_of(std::string_view rest) {
    std::vector<std::string_view> segments;
    std::size_t pos = 0;
    while (pos < rest.size()) {
        std::size_t end = pos;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        if (end > pos) segments.push_back(rest.substr(pos, end - pos));
        pos = end + 1;
    }
    return segments;
}

// The segments after a root as the Win32 API normalizes them; `fixed` of them (a UNC
// path's server and share) are the root itself and never removed by "..".
std::string normalized_tail(std::string_view rest, std::size_t fixed) {
    std::vector<std::string> kept;
    for (std::string_view segment : segments_of(rest)) {
        if (segment == ".") continue;
        if (segment == "..") {
            if (kept.size() > fixed) kept.pop_back();
            continue;
        }
        std::string s(segment);
        if (kept.size() >= fixed && s.size() >= 2 && s.back() == '.' && s[s.size() - 2] != '.') {
            s.pop_back();
        }
        kept.push_back(std::move(s));
    }
    if (kept.size() > fixed) {
        std::string& last = kept.back();
        while (!last.empty() && (last.back() == '.' || last.back() == ' ')) last.pop_back();
        if (last.empty()) kept.pop_back();
    }
    std::string tail;
    for (const std::string& s : kept) {
        if (!tail.empty()) tail += '\\';
        tail += s;
    }
    return tail;
}

}  // namespace

std::string long_path_form(std::string_view path, PathStyle style) {
    if (style != PathStyle::windows || utf16_length(path) < LONG_PATH_FROM) {
        return std::string(path);
    }
    const auto starts = [&](std::string_view head) {
        if (path.size() < head.size()) return false;
        for (std::size_t i = 0; i < head.size(); ++i) {
            if (head[i] == '\\' ? !is_separator(path[i]) : path[i] != head[i]) return false;
        }
        return true;
    };
    if (starts("\\\\?\\") || starts("\\\\.\\") || starts("\\??\\")) return std::string(path);

    // A drive's root: "C:\".
    if (path.size() >= 3 && is_drive_letter(path[0]) && path[1] == ':' && is_separator(path[2])) {
        return "\\\\?\\" + std::string(path.substr(0, 2)) + '\\' +
               normalized_tail(path.substr(3), 0);
    }
    // A share: exactly two separators, then the server and the share's name.
    if (path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) &&
        !is_separator(path[2])) {
        const std::string tail = normalized_tail(path.substr(2), 2);
        if (tail.find('\\') != std::string::npos) return "\\\\?\\UNC\\" + tail;
    }
    return std::string(path);
}

}  // namespace qvr
