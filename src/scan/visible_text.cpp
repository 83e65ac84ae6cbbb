#include "scan/visible_text.h"

#include <charconv>
#include <cstdio>

namespace qvr {

namespace {

bool is_deceptive(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) ||  // C0, DEL, C1
           (c >= 0x200B && c <= 0x200F) ||                       // zero-width, LRM, RLM
           c == 0x2028 || c == 0x2029 ||                         // line / paragraph separator
           (c >= 0x202A && c <= 0x202E) ||                       // bidi embeddings
           c == 0x2060 || (c >= 0x2066 && c <= 0x2069) ||        // word joiner, isolates
           c == 0xFEFF;                                          // zero-width no-break space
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

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool has_deceptive_characters(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, len] = decode_at(text, i);
        if (is_deceptive(c)) return true;
        i += len;
    }
    return false;
}

std::string visible_text(std::string_view text) {
    if (!has_deceptive_characters(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, len] = decode_at(text, i);
        if (is_deceptive(c)) {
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
            if (close != std::string_view::npos && error == std::errc() && end == last &&
                last - first >= 4 && is_deceptive(value)) {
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
