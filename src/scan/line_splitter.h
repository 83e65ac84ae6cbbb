#pragma once
// Turns a byte stream read in blocks into UTF-8 lines, as they complete.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace qvr {

// Each maximal invalid UTF-8 subsequence becomes one U+FFFD; NUL bytes stay U+0000.
std::string decode_utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Splits at LF, CR LF and lone CR, also when CR ends one block and LF starts the next.
// Memory is bounded by the longest line: only an unfinished line is kept between blocks.
class LineSplitter {
  public:
    // Calls on_line(std::string_view decoded_line), without its terminator, for each line
    // completed by `block`. The view is valid only during the call.
    template <class F>
    void feed(std::string_view block, F&& on_line) {
        const char* p = block.data();
        const char* const end = p + block.size();
        if (after_cr_ && p != end) {
            after_cr_ = false;
            if (*p == '\n') ++p;
        }
        // Each kind of break is searched once per stretch of the block, not once per line:
        // a block without any CR costs one memchr for CR in all.
        const char* next_lf = find(p, end, '\n');
        const char* next_cr = find(p, end, '\r');
        for (;;) {
            if (next_lf < p) next_lf = find(p, end, '\n');
            if (next_cr < p) next_cr = find(p, end, '\r');
            const char* const brk = std::min(next_lf, next_cr);
            if (brk == end) break;
            if (pending_.empty()) {
                emit(std::string_view(p, static_cast<std::size_t>(brk - p)), on_line);
            } else {
                pending_.append(p, brk);
                emit(pending_, on_line);
                pending_.clear();
            }
            if (*brk == '\n') {
                p = brk + 1;
            } else if (brk + 1 == end) {
                // The LF of a CR LF may arrive with the next block.
                after_cr_ = true;
                p = end;
            } else {
                p = brk + (brk[1] == '\n' ? 2 : 1);
            }
        }
        if (p != end) pending_.append(p, end);
    }

    // The last line, when the stream ended without a terminator. Leaves the splitter ready
    // for a new stream.
    template <class F>
    void finish(F&& on_line) {
        after_cr_ = false;
        if (pending_.empty()) return;
        emit(pending_, on_line);
        pending_.clear();
    }

  private:
    static const char* find(const char* from, const char* end, char c) {
        if (from == end) return end;
        const void* hit = std::memchr(from, c, static_cast<std::size_t>(end - from));
        return hit ? static_cast<const char*>(hit) : end;
    }

    template <class F>
    void emit(std::string_view raw, F& on_line) {
        if (is_valid_utf8(raw)) {
            on_line(raw);
        } else {
            const std::string decoded = decode_utf8_lossy(raw);
            on_line(std::string_view(decoded));
        }
    }

    std::string pending_;    // bytes of the line not yet ended
    bool after_cr_ = false;  // the previous block ended with CR
};

}  // namespace qvr
