#include "base/utf8.h"

#include <bit>
#include <cstdint>
#include <cstring>

// SSE2 is on every x86-64 (and the Windows build's); QVR_SCALAR builds the plain path to
// test it.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(QVR_SCALAR)
#include <emmintrin.h>
#define QVR_UTF8_SSE2 1
#endif

namespace qvr {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Examines the multi-byte sequence that starts at p[0] (not ASCII). Returns its length when
// well-formed (valid = true), else the length of its maximal subpart, at least 1: the bytes
// that one U+FFFD replaces.
std::size_t scan_sequence(const unsigned char* p, std::size_t avail, bool& valid) {
    const unsigned char lead = p[0];
    std::size_t len = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0) lo = 0xA0;  // overlong
        if (lead == 0xED) hi = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0) lo = 0x90;  // overlong
        if (lead == 0xF4) hi = 0x8F;  // past U+10FFFF
    } else {
        valid = false;
        return 1;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (k >= avail || p[k] < lo || p[k] > hi) {
            valid = false;
            return k;
        }
        lo = 0x80;
        hi = 0xBF;
    }
    valid = true;
    return len;
}

// Length of the longest well-formed prefix of [p, p + n).
std::size_t valid_prefix(const unsigned char* p, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            i += ascii_prefix_length({reinterpret_cast<const char*>(p) + i, n - i});
            continue;
        }
        bool valid = false;
        const std::size_t len = scan_sequence(p + i, n - i, valid);
        if (!valid) return i;
        i += len;
    }
    return n;
}

const unsigned char* bytes_of(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

// 16 bytes a round with SSE2, else 8, then single bytes.
std::size_t ascii_prefix_length(std::string_view bytes) {
    const char* const p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
#ifdef QVR_UTF8_SSE2
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (high != 0) return i + static_cast<std::size_t>(std::countr_zero(high));
    }
#else
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        if (w & 0x8080808080808080ULL) break;
    }
#endif
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
    return i;
}

bool is_valid_utf8(std::string_view bytes) {
    return valid_prefix(bytes_of(bytes), bytes.size()) == bytes.size();
}

std::string decode_utf8_lossy(std::string_view bytes) {
    const unsigned char* const p = bytes_of(bytes);
    const std::size_t n = bytes.size();
    std::string out;
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        const std::size_t good = valid_prefix(p + i, n - i);
        out.append(bytes.substr(i, good));
        i += good;
        if (i == n) break;
        bool valid = false;
        i += scan_sequence(p + i, n - i, valid);
        out.append(kReplacement);
    }
    return out;
}

std::size_t first_char_length(std::string_view text) {
    if (text.empty()) return 0;
    if (static_cast<unsigned char>(text.front()) < 0x80) return 1;
    bool valid = false;
    const std::size_t len = scan_sequence(bytes_of(text), text.size(), valid);
    return valid ? len : 0;
}

std::size_t last_char_length(std::string_view text) {
    // The lead byte is the last byte that is no continuation byte, at most 4 from the end.
    for (std::size_t k = 1; k <= 4 && k <= text.size(); ++k) {
        const auto byte = static_cast<unsigned char>(text[text.size() - k]);
        if ((byte & 0xC0) == 0x80) continue;
        return first_char_length(text.substr(text.size() - k)) == k ? k : 0;
    }
    return 0;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace qvr
