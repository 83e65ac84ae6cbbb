#include "scan/visible_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>

#include "base/utf8.h"

namespace qvr {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Unicode's Default_Ignorable_Code_Point property (DerivedCoreProperties.txt, Unicode 15):
// characters that show as nothing, among them every Bidi_Control character, which reorders
// what follows it. Sorted, for a binary search.
constexpr Range kDefaultIgnorable[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool is_default_ignorable(char32_t c) {
    const auto* it = std::upper_bound(std::begin(kDefaultIgnorable), std::end(kDefaultIgnorable), c,
                                      [](char32_t v, const Range& r) { return v < r.first; });
    return it != std::begin(kDefaultIgnorable) && c <= std::prev(it)->last;
}

bool is_deceptive(char32_t c) {
    if (c < 0xA0) return c < 0x20 || c >= 0x7F;  // C0, DEL, C1
    return c == 0x2028 || c == 0x2029 ||         // line and paragraph separator
           c == 0xFFFD ||  // stands for bytes that are no text: names of two files alike
           is_default_ignorable(c);
}

// Unicode's White_Space: at the end of a name it can't be seen.
bool is_white_space(char32_t c) {
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point at `text[i]` and its length in bytes; an invalid byte is taken alone as
// itself (the scanner's text is decoded already, so this only guards).
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) return {b, 1};
    const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (len == 1 || i + len > text.size()) return {0xFFFD, 1};
    char32_t c = b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return {c, len};
}

// Where the white space at the end of `text` begins.
std::size_t trailing_space_start(std::string_view text) {
    std::size_t start = text.size();
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, len] = decode_at(text, i);
        if (!is_white_space(c))
            start = text.size();
        else if (start == text.size())
            start = i;
        i += len;
    }
    return start;
}

// A '<' that begins "<U+" in the name itself is written out too, so that the shown form
// reads back to exactly one name.
bool opens_escape(std::string_view text, std::size_t i) {
    return text.substr(i).starts_with("<U+");
}

// The text report's separator (" | File: ") inside a name would show a second file on its
// line: its '|' is written out.
bool opens_separator(std::string_view text, std::size_t i) {
    return i > 0 && text[i - 1] == ' ' && text.substr(i + 1).starts_with(" File: ");
}

// A character of `text` at `i` that ASCII alone makes look like something else.
bool misleading_ascii(std::string_view text, std::size_t i) {
    return (text[i] == '<' && opens_escape(text, i)) ||
           (text[i] == '|' && opens_separator(text, i));
}

}  // namespace

bool has_deceptive_characters(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, len] = decode_at(text, i);
        if (is_deceptive(c) || misleading_ascii(text, i)) return true;
        i += len;
    }
    if (text.empty()) return false;
    // Nearly every name ends in a printable ASCII character: nothing trails it.
    const auto last = static_cast<unsigned char>(text.back());
    if (last > 0x20 && last < 0x7F) return false;
    return trailing_space_start(text) < text.size();
}

bool is_inexact_name(std::string_view text) {
    return text.find("\xEF\xBF\xBD") != std::string_view::npos;
}

std::string visible_text(std::string_view text) {
    if (!has_deceptive_characters(text)) return std::string(text);
    const std::size_t trailing = trailing_space_start(text);
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, len] = decode_at(text, i);
        if (is_deceptive(c) || i >= trailing || misleading_ascii(text, i)) {
            char code[16];
            std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(c));
            out += code;
        } else {
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::string from_visible_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i).starts_with("<U+")) {
            const std::size_t close = text.find('>', i);
            unsigned value = 0;
            const char* first = text.data() + i + 3;
            const char* last = close == std::string_view::npos ? first : text.data() + close;
            const auto [end, error] = std::from_chars(first, last, value, 16);
            const bool written_out =
                is_deceptive(value) || is_white_space(value) || value == '<' || value == '|';
            if (close != std::string_view::npos && error == std::errc() && end == last &&
                last - first >= 4 && value <= 0x10FFFF && written_out) {
                append_utf8(out, value);
                i = close + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

}  // namespace qvr
