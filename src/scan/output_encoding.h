#pragma once
// The encoding of what a scanner writes. yr writes UTF-8; a wrapper around it may write
// UTF-16 (a Windows program whose console output is "Unicode", PowerShell's Out-File), and
// read as UTF-8 every such line is letters and NULs that match nothing: a run with threats
// would read as clean. The stream's first bytes tell which it is, and the text is turned
// into UTF-8 before it is split into lines.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qvr {

enum class OutputEncoding { utf8, utf16le, utf16be };

// What the first bytes of a stream say: a byte-order mark (UTF-8's too, which is then no
// part of the first line), else NULs in every other byte of mostly ASCII text. None while
// too few bytes are there to tell and the stream goes on (`at_end` false). Pure.
std::optional<OutputEncoding> detect_output_encoding(std::string_view head, bool at_end);

// The byte-order mark's length at the start of `head` for `encoding` (0 without one).
std::size_t byte_order_mark_length(std::string_view head, OutputEncoding encoding);

// Turns a stream read in blocks into UTF-8, whatever of the three it is in: UTF-8 passes
// through untouched (a UTF-8 byte-order mark dropped), UTF-16 is converted, a lone surrogate
// becoming U+FFFD; a code unit cut between two blocks waits for the next.
class OutputDecoder {
  public:
    // The text that `block` completes; valid until the next call.
    std::string_view decode(std::string_view block);
    // The rest at the end of the stream: a stream too short to tell is UTF-8; an odd byte
    // or a high surrogate left over becomes U+FFFD.
    std::string_view finish();

    // Decided once the first bytes are in.
    std::optional<OutputEncoding> encoding() const { return encoding_; }

  private:
    std::string_view convert(std::string_view bytes, bool at_end);

    std::optional<OutputEncoding> encoding_;
    std::string head_;   // the first bytes while the encoding is not yet known
    std::string out_;    // what the last call gave
    std::string odd_;    // a byte of a UTF-16 code unit cut between blocks
    char16_t high_ = 0;  // a high surrogate waiting for its low one
};

}  // namespace qvr
