#pragma once
// File names as the eye can trust them. A name may hold characters that change how text is
// laid out or shown: bidirectional controls ("invoice_<U+202E>fdp.exe" shows as
// "invoice_exe.pdf"), zero-width characters, line and paragraph separators, and C0 and C1
// controls (an ANSI escape sequence can rewrite a terminal's screen). In the console and
// the text report such a character is written as "<U+XXXX>"; the JSON report keeps the
// exact name.

#include <string>
#include <string_view>

namespace qvr {

// Whether `text` (UTF-8) holds such a character.
bool has_deceptive_characters(std::string_view text);

// `text` with each such character written "<U+XXXX>" (four or more hex digits, upper case).
std::string visible_text(std::string_view text);

// The reverse: each "<U+XXXX>" that names such a character becomes the character again.
std::string from_visible_text(std::string_view text);

}  // namespace qvr
