#include "scan/json_string.h"

#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace qvr {

void append_json_string(std::string& out, std::string_view value) {
    // The library writes a string only through a value of its own and a new string of the
    // whole; a report of a million matches escapes two million paths and rule names, so the
    // common case (valid UTF-8) is escaped here in place, the library's way.
    if (!is_valid_utf8(value)) {  // the JSON library reads UTF-8 by the same rules
        out += nlohmann::json(std::string(value))
                   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(value, plain_from, i - plain_from);
        plain_from = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(value, plain_from, std::string_view::npos);
    out += '"';
}

}  // namespace qvr
