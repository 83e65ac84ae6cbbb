/*
 * Turns the scanner's escaped text back into bytes, and lays bytes out as a hex dump; the two
 * functions share no state, and the result of the first can be handed to the second.
 */
#include "ui/results/match_data.h"

#include <algorithm>
#include <cstdio>

namespace qvr {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string unescape_match_data(std::string_view data) {
    // Cuts the note off before unescaping: "MZ\x90 ... 12 more bytes" gives the three bytes 4d 5a
    // 90.
    if (const std::size_t more = data.rfind(" ... ");
        more != std::string_view::npos && data.ends_with(" more bytes"))
        data = data.substr(0, more);
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept.
        if (data[i] != '\\' || i + 1 == data.size()) {
            out += data[i];
            continue;
        }
        const char e = data[++i];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case '0':
                out += '\0';
                break;
            case 'x':
                if (i + 2 < data.size() && hex_digit(data[i + 1]) >= 0 &&
                    hex_digit(data[i + 2]) >= 0) {
                    out += static_cast<char>(hex_digit(data[i + 1]) * 16 + hex_digit(data[i + 2]));
                    i += 2;
                } else {
                    // Without two hex digits the text stays as it was: for "\x4G" only "\x" is
                    // written here, and the loop goes on at the 4.
                    out += "\\x";
                }
                break;
            default:
                out += e;
                break;  // \\, \', \"
        }
    }
    return out;
}

std::string hex_view(std::string_view bytes, std::size_t max_bytes) {
    bytes = bytes.substr(0, std::min(bytes.size(), max_bytes));
    std::string out;
    for (std::size_t line = 0; line < bytes.size(); line += 16) {
        const std::string_view part = bytes.substr(line, 16);
        char buf[24];
        std::snprintf(buf, sizeof buf, "%04llx ", static_cast<unsigned long long>(line));
        out += buf;
        for (std::size_t i = 0; i < 16; ++i) {
            if (i < part.size()) {
                // Without the cast a negative char would be sign-extended and print as ffffff90
                // instead of 90.
                std::snprintf(buf, sizeof buf, " %02x", static_cast<unsigned char>(part[i]));
                out += buf;
            } else {
                // Three blanks for each missing byte keep the text column in line: of 18 bytes the
                // second line, 0010, holds two and 42 blanks.
                out += "   ";
            }
        }
        out += "  ";
        for (const char c : part) out += (c >= 0x20 && c < 0x7F) ? c : '.';
        out += '\n';
    }
    return out;
}

}  // namespace qvr
