#pragma once
// Turns a byte stream read in blocks into UTF-8 lines, as they complete.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "scan/scan_types.h"

namespace qvr {

// Splits at LF, and at CR LF also when CR ends one block and LF starts the next. The scanner
// ends every line with LF on every platform: a lone CR is part of the line (of a file name).
// Only an unfinished line is kept between blocks, and at most KEPT_LINE_BYTES of it: a
// scanner that never ends its line can't exhaust memory.
class LineSplitter {
  public:
    // A line longer than MAX_LINE_BYTES is passed on cut to this length, so that it still
    // reads as over-long; the rest of it, up to its break, is dropped.
    static constexpr std::size_t KEPT_LINE_BYTES = MAX_LINE_BYTES + 1;

    // Calls on_line(std::string_view decoded_line), without its terminator, for each line
    // completed by `block`. The view is valid only during the call.
    template <class F>
    void feed(std::string_view block, F&& on_line) {
        const char* p = block.data();
        const char* const end = p + block.size();
        // The first byte that isn't ASCII, remembered until passed: lines before it need no
        // UTF-8 check.
        const char* ascii_end = p;
        for (const char* lf; (lf = find(p, end, '\n')) != end; p = lf + 1) {
            if (pending_.empty()) {
                std::size_t length = static_cast<std::size_t>(lf - p);
                if (length > 0 && p[length - 1] == '\r') --length;  // CR LF
                length = std::min(length, KEPT_LINE_BYTES);
                if (ascii_end < p + length) {
                    const char* from = std::max(p, ascii_end);
                    ascii_end =
                        from + ascii_prefix_length({from, static_cast<std::size_t>(end - from)});
                }
                const std::string_view line(p, length);
                const auto checked = static_cast<std::size_t>(ascii_end - p);
                emit(line, std::min(checked, line.size()), on_line);
            } else {
                const bool whole =
                    pending_.size() + static_cast<std::size_t>(lf - p) <= KEPT_LINE_BYTES;
                keep(p, lf);
                if (whole && pending_.ends_with('\r')) pending_.pop_back();  // CR LF
                emit(pending_, 0, on_line);
                pending_.clear();
            }
        }
        if (p != end) keep(p, end);
    }

    // The last line, when the stream ended without a terminator. Leaves the splitter ready
    // for a new stream.
    template <class F>
    void finish(F&& on_line) {
        if (pending_.empty()) return;
        emit(pending_, 0, on_line);
        pending_.clear();
    }

  private:
    // Adds to the unfinished line what fits under the cap.
    void keep(const char* from, const char* to) {
        const std::size_t room = KEPT_LINE_BYTES - pending_.size();
        pending_.append(from, std::min(static_cast<std::size_t>(to - from), room));
    }

    static const char* find(const char* from, const char* end, char c) {
        if (from == end) return end;
        const void* hit = std::memchr(from, c, static_cast<std::size_t>(end - from));
        return hit ? static_cast<const char*>(hit) : end;
    }

    // The first `ascii` bytes of `raw` are already known to be ASCII; invalid UTF-8 is
    // passed on decoded, each ill-formed part one U+FFFD.
    template <class F>
    void emit(std::string_view raw, std::size_t ascii, F& on_line) {
        if (ascii == raw.size() || is_valid_utf8(raw.substr(ascii))) {
            on_line(raw);
        } else {
            const std::string decoded = decode_utf8_lossy(raw);
            on_line(std::string_view(decoded));
        }
    }

    std::string pending_;  // bytes of the line not yet ended
};

}  // namespace qvr
