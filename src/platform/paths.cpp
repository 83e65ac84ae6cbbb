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

// A lower-case letter's capital by the simple case mapping, in the blocks Windows users
// name folders with most; anything else as it is.
char32_t upper_letter(char32_t c) {
    const auto pair_upper = [](char32_t ch, bool upper_is_even) {
        return ((ch % 2 == 0) == upper_is_even) ? ch : ch - 1;
    };
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c < 0xE0) return c;
    if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;  // Latin-1, but for the division sign
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x137 && c != 0x131) return pair_upper(c, true);
    if (c >= 0x139 && c <= 0x148) return pair_upper(c, false);
    if (c >= 0x14A && c <= 0x177) return pair_upper(c, true);
    if (c >= 0x179 && c <= 0x17E) return pair_upper(c, false);
    if (c == 0x3C2) return 0x3A3;  // final sigma
    if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 0x20;
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
        return pair_upper(c, true);
    return c;
}

// `text` with upper_letter applied to each UTF-8 character of two bytes (all the letters
// it changes above ASCII have two); other bytes, ill-formed ones included, are kept.
std::string upper_letters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 < 0x80) {
            out += static_cast<char>(upper_letter(b0));
            continue;
        }
        const bool two_bytes = (b0 & 0xE0) == 0xC0 && b0 >= 0xC2 && i + 1 < text.size() &&
                               (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80;
        if (!two_bytes) {
            out += text[i];
            continue;
        }
        const char32_t c = upper_letter(static_cast<char32_t>(
            (b0 & 0x1F) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3F)));
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
        ++i;
    }
    return out;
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

std::string folder_key(std::string_view path, PathStyle style) {
    if (style == PathStyle::posix) return normalize_path(path, style);
    std::string key = normalize_path(path, style);
    // The long-path forms name the plain path: "\\?\C:\x" and "\\?\UNC\server\share".
    const std::string_view view(key);
    if (view.starts_with(R"(\\?\UNC\)") || view.starts_with(R"(\\?\unc\)")) {
        key = normalize_path(R"(\\)" + key.substr(8), style);
    } else if (view.starts_with(R"(\\?\)")) {
        key = normalize_path(key.substr(4), style);
    }
    return upper_letters(key);
}

bool same_folder(std::string_view a, std::string_view b, PathStyle style) {
    return folder_key(a, style) == folder_key(b, style);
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
