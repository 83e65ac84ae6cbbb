#pragma once
// UTF-8 as the program reads it: well-formed means Unicode's Table 3-7 (no overlong forms, no
// surrogates, nothing past U+10FFFF, no sequence cut short), the definition the JSON library
// and Qt share. The scanner's output, the reports and the console all go through here.

#include <cstddef>
#include <string>
#include <string_view>

namespace qvr {

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// `bytes` with each maximal ill-formed subsequence replaced by one U+FFFD (Unicode's
// recommended practice, which Qt and the JSON library follow too); NUL bytes stay U+0000.
std::string decode_utf8_lossy(std::string_view bytes);

// Length of the plain ASCII run at the start of `bytes`: scanner output is nearly all ASCII,
// and a run of it needs no further check.
std::size_t ascii_prefix_length(std::string_view bytes);

// Bytes of the well-formed character that begins, or ends, `text`; 0 when it does not
// begin (end) with one (empty text, a stray or cut-off byte).
std::size_t first_char_length(std::string_view text);
std::size_t last_char_length(std::string_view text);

// Appends code point `c` (at most U+10FFFF) to `out` in UTF-8.
void append_utf8(std::string& out, char32_t c);

}  // namespace qvr
