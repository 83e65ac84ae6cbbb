#include "scan/line_classifier.h"

#include <array>

namespace qvr {
namespace {

bool is_ascii_space(unsigned char c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
}

// Length of the non-ASCII white-space character (Unicode White_Space) at the start of
// [p, p + avail), or 0.
std::size_t unicode_space_at(const unsigned char* p, std::size_t avail) {
    if (avail >= 2 && p[0] == 0xC2 && (p[1] == 0x85 || p[1] == 0xA0)) return 2;
    if (avail < 3) return 0;
    const unsigned char b1 = p[1];
    const unsigned char b2 = p[2];
    switch (p[0]) {
        case 0xE1:  // U+1680
            return b1 == 0x9A && b2 == 0x80 ? 3 : 0;
        case 0xE2:  // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
            if (b1 == 0x80 &&
                ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
                return 3;
            return b1 == 0x81 && b2 == 0x9F ? 3 : 0;
        case 0xE3:  // U+3000
            return b1 == 0x80 && b2 == 0x80 ? 3 : 0;
        default:
            return 0;
    }
}

const unsigned char* bytes_of(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string_view trim_slow(std::string_view s) {
    while (!s.empty()) {
        const auto c = static_cast<unsigned char>(s.front());
        const std::size_t len =
            c < 0x80 ? (is_ascii_space(c) ? 1 : 0) : unicode_space_at(bytes_of(s), s.size());
        if (len == 0) break;
        s.remove_prefix(len);
    }
    while (!s.empty()) {
        const auto c = static_cast<unsigned char>(s.back());
        std::size_t len = 0;
        if (c < 0x80) {
            len = is_ascii_space(c) ? 1 : 0;
        } else if (s.size() >= 2 && unicode_space_at(bytes_of(s) + s.size() - 2, 2) == 2) {
            len = 2;
        } else if (s.size() >= 3 && unicode_space_at(bytes_of(s) + s.size() - 3, 3) == 3) {
            len = 3;
        }
        if (len == 0) break;
        s.remove_suffix(len);
    }
    return s;
}

// Most lines start and end with a printable ASCII character: nothing to trim, and no call.
inline std::string_view trim(std::string_view s) {
    const auto printable = [](char c) { return c > 0x20 && c < 0x7F; };
    if (!s.empty() && printable(s.front()) && printable(s.back())) return s;
    return trim_slow(s);
}

// Byte tables: this runs once per line of scanner output, so per-byte tests stay lookups.
struct ByteTables {
    std::array<char, 256> lower{};
    std::array<bool, 256> word{};  // [A-Za-z0-9_]
};

constexpr ByteTables make_tables() {
    ByteTables t;
    for (int c = 0; c < 256; ++c) {
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        t.lower[static_cast<std::size_t>(c)] = static_cast<char>(upper ? c - 'A' + 'a' : c);
        t.word[static_cast<std::size_t>(c)] = upper || lower || (c >= '0' && c <= '9') || c == '_';
    }
    return t;
}

constexpr ByteTables kTables = make_tables();

char fold_ascii(char c) {
    return kTables.lower[static_cast<unsigned char>(c)];
}

// `text` equals `lower` under ASCII case folding; `lower` is given in lower case.
bool equals_folded(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (fold_ascii(text[i]) != lower[i]) return false;
    return true;
}

// Each marker is looked for only around its colon or a space, found with memchr, so an
// ordinary match line costs a few scans instead of a lower-cased copy and three substring
// searches. `first_space` is the position of the first space, or npos.
bool has_error_marker(std::string_view s, std::size_t first_space) {
    constexpr std::size_t npos = std::string_view::npos;
    for (std::size_t p = s.find(':'); p != npos; p = s.find(':', p + 1)) {
        if (p >= 5 && equals_folded(s.substr(p - 5, 5), "error")) return true;
    }
    for (std::size_t p = first_space; p != npos; p = s.find(' ', p + 1)) {
        const std::string_view after = s.substr(p + 1);
        if (p >= 6 && equals_folded(s.substr(p - 6, 6), "access") &&
            equals_folded(after.substr(0, 9), "is denied"))
            return true;
        if (p >= 3 && equals_folded(s.substr(p - 3, 3), "can") &&
            equals_folded(after.substr(0, 8), "not open"))
            return true;
    }
    return false;
}

// Status lines of the scanner and of this program's own console vocabulary. Dispatched on
// the first byte, since nearly every line is a match line that starts with none of them.
bool has_status_prefix(std::string_view s) {
    switch (s.front()) {
        case '[':
            return s.starts_with("[*]") || s.starts_with("[+]") ||
                   s.starts_with("[\xE2\x9C\x94]");  // U+2714 heavy check mark in brackets
        case '=':
            return s.starts_with("===");
        case '\xE2':
            return s.starts_with("\xE2\x9C\xA8");  // U+2728 sparkles
        case 'W':
            return s.starts_with("Warning");
        case 'S':
            return s.starts_with("Scan");
        default:
            return false;
    }
}

constexpr std::array<std::string_view, 6> kExcludedExtensions = {".yar", ".yara", ".txt",
                                                                 ".log", ".json", ".md"};

bool has_excluded_extension(std::string_view path) {
    // The longest is five bytes: fold the suffix from the last dot among them once.
    const std::string_view tail = path.substr(path.size() > 5 ? path.size() - 5 : 0);
    const std::size_t dot = tail.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::array<char, 5> folded{};
    std::size_t n = 0;
    for (const char c : tail.substr(dot)) folded[n++] = fold_ascii(c);
    const std::string_view suffix(folded.data(), n);
    for (const std::string_view ext : kExcludedExtensions)
        if (suffix == ext) return true;
    return false;
}

// The only form the scanner prints a rule in; anything else before the first space is one
// of its diagnostics (warning headers, "-->", gutter lines), not a match.
bool is_rule_identifier(std::string_view s) {
    if (s.empty() || (s.front() >= '0' && s.front() <= '9')) return false;
    for (const char c : s)
        if (!kTables.word[static_cast<unsigned char>(c)]) return false;
    return true;
}

}  // namespace

LineClass classify_line(std::string_view line) {
    const std::string_view clean = trim(line);
    if (clean.empty()) return {LineKind::Blank, {}};
    const std::size_t space = clean.find(' ');  // a tab is no separator
    if (has_error_marker(clean, space)) return {LineKind::Error, {}};
    if (space == std::string_view::npos) return {LineKind::Other, {}};
    if (has_status_prefix(clean)) return {LineKind::Other, {}};

    const std::string_view rule = trim(clean.substr(0, space));
    const std::string_view file = trim(clean.substr(space + 1));
    if (!is_rule_identifier(rule)) return {LineKind::Other, {}};
    if (has_excluded_extension(file)) return {LineKind::Excluded, {}};
    return {LineKind::Match, threat_info{std::string(rule), std::string(file)}};
}

}  // namespace qvr
