#pragma once
// A string in JSON, escaped exactly as the JSON library writes it (UTF-8 kept as it is,
// control characters escaped, invalid UTF-8 replaced by U+FFFD).

#include <string>
#include <string_view>

namespace qvr {

// Appends `value` as a quoted JSON string to `out`.
void append_json_string(std::string& out, std::string_view value);

}  // namespace qvr
