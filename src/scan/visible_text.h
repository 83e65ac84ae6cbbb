#pragma once
// File names as the eye can trust them. A name may hold characters that change how text is
// laid out or shown: bidirectional controls ("invoice_<U+202E>fdp.exe" shows as
// "invoice_exe.pdf"), characters that show as nothing (Unicode's Default_Ignorable_Code_Point,
// which holds every Bidi_Control), line and paragraph separators, and C0 and C1 controls (an
// ANSI escape sequence can rewrite a terminal's screen); and white space at a name's end
// can't be seen at all. In the console and the text report each such character is written
// as "<U+XXXX>" ("dropper.exe<U+0020>"), as is a '<' that begins "<U+" in the name itself,
// so the shown form reads back to exactly one name; the JSON report keeps the exact name.
// U+FFFD is written out too: it stands where a name held bytes that are no text (the
// scanner prints them so), so such a name may be one of several files; and the '|' of a
// " | File: " in a name, which would show a second file on a report line.
// The scanner's own lines (its errors carry names) are shown the same way.

#include <string>
#include <string_view>

namespace qvr {

// Whether `text` (UTF-8) holds such a character.
bool has_deceptive_characters(std::string_view text);

// Whether `text` holds U+FFFD, which stands where bytes that are no text were: then it may
// name more than one file, and is not the exact name.
bool is_inexact_name(std::string_view text);

// `text` with each such character written "<U+XXXX>" (four or more hex digits, upper case).
std::string visible_text(std::string_view text);

// The reverse: each "<U+XXXX>" that visible_text can write becomes the character again, so
// from_visible_text(visible_text(x)) == x.
std::string from_visible_text(std::string_view text);

}  // namespace qvr
