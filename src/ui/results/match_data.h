#pragma once
// A matched pattern's data as the scanner gives it (printable ASCII as is, the rest escaped:
// "\x00", "\n", "\\"), turned back into bytes for a hex view.

#include <cstddef>
#include <string>
#include <string_view>

namespace qvr {

// The bytes the escaped text stands for; a " ... N more bytes" at its end is left out.
std::string unescape_match_data(std::string_view data);

// Up to `max_bytes` of `bytes`, sixteen a line: the offset, the bytes in hex, and the
// printable ASCII ones with a dot for each other ("0000  4d 5a 90 00  MZ..").
std::string hex_view(std::string_view bytes, std::size_t max_bytes = 64);

}  // namespace qvr
