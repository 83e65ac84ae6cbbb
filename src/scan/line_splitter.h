#pragma once
// Turns a byte stream read in blocks into UTF-8 lines, as they complete.

#include <string>
#include <string_view>

namespace qvr {

// Each maximal invalid UTF-8 subsequence becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Splits at LF, CR LF and lone CR, also when CR ends one block and LF starts the next.
// Memory is bounded by the longest line.
class LineSplitter {
public:
    // Calls on_line(std::string_view decoded_line) for each line completed by `block`.
    template <class F>
    void feed(std::string_view block, F&& on_line);
    // The last line, when the stream ended without a terminator.
    template <class F>
    void finish(F&& on_line);
    // (implementation in this header or a .cpp is the implementer's choice)
};

}  // namespace qvr
