#include "scan/line_classifier.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

// SSE2 is on every x86-64 (and the Windows build's); QVR_SCALAR builds the plain loops to
// test them.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(QVR_SCALAR)
#include <emmintrin.h>
#define QVR_CLASSIFIER_SSE2 1
#endif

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

// White space off the front only.
std::string_view trim_front(std::string_view s) {
    if (!s.empty() && static_cast<unsigned char>(s.front()) > 0x20 &&
        static_cast<unsigned char>(s.front()) < 0x7F)
        return s;
    const std::string_view both = trim_slow(s);
    return both.empty() ? both : s.substr(static_cast<std::size_t>(both.data() - s.data()));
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

// The markers' first space or colon is where each is looked for: the rest of the marker is
// compared only there, and mostly its neighbouring byte already rules it out.
bool error_marker_at(std::string_view s, std::size_t p) {
    if (s[p] == ':')
        return p >= 5 && fold_ascii(s[p - 1]) == 'r' && equals_folded(s.substr(p - 5, 5), "error");
    if (p == 0) return false;
    const std::string_view after = s.substr(p + 1);
    switch (fold_ascii(s[p - 1])) {
        case 's':
            return p >= 6 && equals_folded(s.substr(p - 6, 6), "access") &&
                   equals_folded(after.substr(0, 9), "is denied");
        case 'n':
            return p >= 3 && equals_folded(s.substr(p - 3, 3), "can") &&
                   equals_folded(after.substr(0, 8), "not open");
        default:
            return false;
    }
}

struct Separators {
    std::size_t first_space = std::string_view::npos;
    bool error = false;  // an error marker somewhere
};

// Visits every ':' and ' ' of `s` in order, in one pass: these give the first space, and
// every error marker holds one of them. `mask` has bit k set for the byte at base + k.
inline bool visit_separators(std::string_view s, std::size_t base, unsigned mask, Separators& out) {
    for (; mask != 0; mask &= mask - 1) {
        const std::size_t p = base + static_cast<std::size_t>(std::countr_zero(mask));
        if (s[p] == ' ' && out.first_space == std::string_view::npos) out.first_space = p;
        if (error_marker_at(s, p)) {
            out.error = true;
            return true;
        }
    }
    return false;
}

#ifdef QVR_CLASSIFIER_SSE2
unsigned separator_mask(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8(':')));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

Separators scan_separators(std::string_view s) {
    Separators out;
    const std::size_t n = s.size();
#ifdef QVR_CLASSIFIER_SSE2
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        if (visit_separators(s, i, separator_mask(s.data() + i), out)) return out;
    if (i == n) return out;
    if (n >= 16) {
        // The last 16 bytes, without the ones already seen: no read past the line.
        const unsigned mask = separator_mask(s.data() + n - 16) >> (16 - (n - i));
        visit_separators(s, i, mask, out);
    } else {
        std::array<char, 16> padded{};  // zeros are neither separator
        std::memcpy(padded.data(), s.data(), n);
        visit_separators(s, 0, separator_mask(padded.data()), out);
    }
#else
    for (std::size_t i = 0; i < n; i += 32) {
        unsigned mask = 0;
        const std::size_t m = std::min<std::size_t>(32, n - i);
        for (std::size_t k = 0; k < m; ++k)
            if (s[i + k] == ' ' || s[i + k] == ':') mask |= 1u << k;
        if (visit_separators(s, i, mask, out)) return out;
    }
#endif
    return out;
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

#ifdef QVR_CLASSIFIER_SSE2
// Bit k set when p[k] is one of [A-Za-z0-9_]. Bytes from 0x80 are negative as signed, so
// they fail every range.
unsigned word_mask(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const __m128i under = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), under)));
}
#endif

// The only form the scanner prints a rule in; anything else before the first space is one
// of its diagnostics (warning headers, "-->", gutter lines), not a match. The `readable`
// bytes from s.data() may be read (at least s.size()): a short rule is checked with one
// 16-byte load when its line is long enough.
bool is_rule_identifier(std::string_view s, std::size_t readable) {
    if (s.empty() || (s.front() >= '0' && s.front() <= '9')) return false;
#ifdef QVR_CLASSIFIER_SSE2
    const std::size_t n = s.size();
    constexpr unsigned kAll = 0xFFFF;
    if (n < 16 && readable >= 16) {
        const unsigned wanted = (1u << n) - 1;
        return (word_mask(s.data()) & wanted) == wanted;
    }
    if (n >= 16) {
        for (std::size_t i = 0; i + 16 <= n; i += 16)
            if (word_mask(s.data() + i) != kAll) return false;
        return word_mask(s.data() + n - 16) == kAll;  // the last bytes, overlapping
    }
#else
    (void)readable;
#endif
    for (const char c : s)
        if (!kTables.word[static_cast<unsigned char>(c)]) return false;
    return true;
}

}  // namespace

LineClass classify_line(std::string_view line) {
    // Only an over-long line's head reaches here (the splitter cuts it); it is no match.
    if (line.size() > MAX_LINE_BYTES) return {LineKind::Other, {}};
    if (line.ends_with('\n')) line.remove_suffix(line.ends_with("\r\n") ? 2 : 1);
    if (trim(line).empty()) return {LineKind::Blank, {}};
    // The file is taken whole: white space at its end is part of its name. Only the line's
    // start is trimmed, which the scanner never indents.
    const std::string_view clean = trim_front(line);
    const Separators seps = scan_separators(clean);  // a tab is no separator
    // The search stops at an error marker, maybe before the first space.
    const std::size_t space = seps.error ? clean.find(' ') : seps.first_space;
    if (space == std::string_view::npos)
        return {seps.error ? LineKind::Error : LineKind::Other, {}};

    const std::string_view rule = clean.substr(0, space);
    const std::string_view file = clean.substr(space + 1);
    const bool has_separator = file.find_first_of("\\/") != std::string_view::npos;
    // `clean` starts with no white space, so `rule` starts where it does.
    const bool shaped = is_rule_identifier(rule, clean.size()) && !trim(file).empty();
    if (seps.error) {
        // A file name may hold an error marker ("Access Is Denied.exe" is a legal Windows
        // name): the marker decides only for a line not shaped like a match, i.e. unless a
        // rule identifier is followed by a path. The scanner's error lines begin "error:".
        if (!shaped || !has_separator) return {LineKind::Error, {}};
    }
    // A status line is told by its prefix unless it reads as a rule and a path: rules are
    // named "ScanBox_..." or "Warning_...", status text is not followed by a path.
    if (!shaped || (has_status_prefix(clean) && !has_separator)) return {LineKind::Other, {}};
    return {LineKind::Match, threat_info{std::string(rule), std::string(file)}};
}

LineClass classify_line(std::string_view line, std::string_view target) {
    LineClass result = classify_line(line);
    if (result.kind != LineKind::Other || target.empty()) return result;
    // Told apart from status text by the target it came from: the scanner prints a file
    // target as given, a leading "./" dropped.
    if (line.ends_with('\n')) line.remove_suffix(line.ends_with("\r\n") ? 2 : 1);
    const std::string_view clean = trim_front(line);
    const std::size_t space = clean.find(' ');
    if (space == std::string_view::npos) return result;
    const std::string_view rule = clean.substr(0, space);
    const std::string_view file = clean.substr(space + 1);
    const std::string_view bare = target.starts_with("./") ? target.substr(2) : target;
    if ((file == target || file == bare) && is_rule_identifier(rule, rule.size()))
        return {LineKind::Match, threat_info{std::string(rule), std::string(file)}};
    return result;
}

}  // namespace qvr
