/*
 * Works out whether a byte stream is UTF-8 or UTF-16 and turns it into UTF-8 block by block.
 * OutputDecoder gathers bytes in head_ until detect_output_encoding can decide, drops any
 * byte-order mark, and from then on passes blocks straight to convert. UTF-8 goes through
 * unchanged and unchecked; for UTF-16, a split code unit or surrogate pair is carried to the next
 * block. finish must be called last to give out what is still held. A returned view points into
 * out_ or the caller's block, so it must be used before the next call.
 */
#include "scan/output_encoding.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"

namespace qvr {
namespace {

// The three marks are the same character, U+FEFF, as each encoding writes it.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// Enough of a stream's start to tell UTF-16 from UTF-8 text that merely holds a NUL.
constexpr std::size_t kLookBytes = 64;
constexpr std::size_t kSureBytes = 16;

unsigned byte_at(std::string_view s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

bool is_high(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

// Returns nullopt only while at_end is false, which is why finish can use the result without
// testing it.
std::optional<OutputEncoding> detect_output_encoding(std::string_view head, bool at_end) {
    // A byte-order mark, or the start of one that the next bytes may finish.
    for (const auto& [mark, encoding] : {std::pair{kUtf8Mark, OutputEncoding::utf8},
                                         std::pair{kUtf16LeMark, OutputEncoding::utf16le},
                                         std::pair{kUtf16BeMark, OutputEncoding::utf16be}}) {
        if (head.starts_with(mark)) return encoding;
        if (!at_end && !head.empty() && head.size() < mark.size() && mark.starts_with(head))
            return std::nullopt;
    }
    const std::string_view look = head.substr(0, kLookBytes);
    const bool has_nul = look.find('\0') != std::string_view::npos;
    if (!has_nul) {
        // Text of one byte could still be UTF-16's first half of a character.
        if (look.size() < 2 && !at_end) return std::nullopt;
        return OutputEncoding::utf8;
    }
    // ASCII in UTF-16: every code unit holds one NUL, on the same side.
    const std::size_t pairs = look.size() / 2;
    // "Hi" in little-endian UTF-16 is 48 00 69 00: both pairs have their NUL second, so little
    // equals pairs and four bytes are enough to decide.
    std::size_t little = 0;
    std::size_t big = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        const unsigned first = byte_at(look, 2 * i);
        const unsigned second = byte_at(look, 2 * i + 1);
        if (first != 0 && second == 0) ++little;
        if (first == 0 && second != 0) ++big;
    }
    if (pairs >= 2 && little == pairs) return OutputEncoding::utf16le;
    if (pairs >= 2 && big == pairs) return OutputEncoding::utf16be;
    // Mixed evidence waits for more bytes. At 16 bytes there are 8 pairs, and 6 must agree (6 * 4
    // >= 8 * 3).
    if (look.size() < kSureBytes && !at_end) return std::nullopt;
    // Mostly so (a character beyond ASCII has no NUL): UTF-16; a NUL here and there: UTF-8.
    if (pairs >= 2 && little * 4 >= pairs * 3) return OutputEncoding::utf16le;
    if (pairs >= 2 && big * 4 >= pairs * 3) return OutputEncoding::utf16be;
    return OutputEncoding::utf8;
}

// Gives 0 when the encoding was told from the text alone, so no real character is cut off.
std::size_t byte_order_mark_length(std::string_view head, OutputEncoding encoding) {
    switch (encoding) {
        case OutputEncoding::utf8:
            return head.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
        case OutputEncoding::utf16le:
            return head.starts_with(kUtf16LeMark) ? kUtf16LeMark.size() : 0;
        case OutputEncoding::utf16be:
            return head.starts_with(kUtf16BeMark) ? kUtf16BeMark.size() : 0;
    }
    return 0;
}

std::string_view OutputDecoder::decode(std::string_view block) {
    if (encoding_) return convert(block, false);
    head_.append(block);
    encoding_ = detect_output_encoding(head_, false);
    if (!encoding_) return {};
    const std::string head = std::exchange(head_, {});
    const std::string_view text =
        std::string_view(head).substr(byte_order_mark_length(head, *encoding_));
    // text views the local head, which is gone on return, and convert would hand a UTF-8 view
    // straight back; the copy in out_ outlives the call.
    if (*encoding_ == OutputEncoding::utf8) return out_.assign(text);
    return convert(text, false);
}

std::string_view OutputDecoder::finish() {
    if (!encoding_) {
        encoding_ = detect_output_encoding(head_, true);
        const std::string head = std::exchange(head_, {});
        const std::string_view text =
            std::string_view(head).substr(byte_order_mark_length(head, *encoding_));
        if (*encoding_ == OutputEncoding::utf8) return out_.assign(text);
        return convert(text, true);
    }
    return convert({}, true);
}

std::string_view OutputDecoder::convert(std::string_view bytes, bool at_end) {
    if (*encoding_ == OutputEncoding::utf8) return bytes;
    const bool little = *encoding_ == OutputEncoding::utf16le;
    out_.clear();
    // A two-byte code unit becomes at most three bytes of UTF-8, hence half as much again.
    out_.reserve(bytes.size() + bytes.size() / 2);
    const auto unit = [&](char16_t u) {
        // 0 can stand for "none held" because a high surrogate is never 0. D83D then DE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600. When the pair fails, the current unit is still
        // handled on its own below.
        if (high_ != 0) {
            const char16_t high = std::exchange(high_, char16_t{0});
            if (is_low(u)) {
                append_utf8(out_, 0x10000 + ((char32_t(high) - 0xD800) << 10) + (u - 0xDC00));
                return;
            }
            append_utf8(out_, 0xFFFD);  // a high surrogate without its low one
        }
        if (is_high(u)) {
            high_ = u;
        } else {
            append_utf8(out_, is_low(u) ? char32_t{0xFFFD} : char32_t{u});
        }
    };
    const auto pair = [little](unsigned a, unsigned b) {
        return static_cast<char16_t>(little ? a | (b << 8) : (a << 8) | b);
    };
    std::size_t i = 0;
    // A byte left from the last block is the first half of a unit that this block's first byte
    // completes, so the loop then starts at 1.
    if (!odd_.empty() && !bytes.empty()) {
        unit(pair(static_cast<unsigned char>(odd_[0]), byte_at(bytes, 0)));
        odd_.clear();
        i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2) unit(pair(byte_at(bytes, i), byte_at(bytes, i + 1)));
    if (i < bytes.size()) odd_.assign(1, bytes[i]);
    if (at_end) {
        // A held surrogate and an odd byte together give a single replacement character.
        if (high_ != 0 || !odd_.empty()) append_utf8(out_, 0xFFFD);
        high_ = 0;
        odd_.clear();
    }
    return out_;
}

}  // namespace qvr
