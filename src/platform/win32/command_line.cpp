#include "platform/win32/command_line.h"

#include <string_view>
#include <system_error>

namespace qvr {

namespace {

void append_argument(std::string& line, std::string_view arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        line += arg;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // 2n backslashes and \" read back as n backslashes and a quotation mark.
            line.append(2 * backslashes + 1, '\\');
        } else {
            line.append(backslashes, '\\');  // not before a quotation mark: taken literally
        }
        backslashes = 0;
        line += c;
    }
    // Before the closing quotation mark they would escape it: doubled.
    line.append(2 * backslashes, '\\');
    line += '"';
}

}  // namespace

std::string windows_command_line(const std::vector<std::string>& argv) {
    if (argv.empty())
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "empty argument list");
    const std::string& program = argv.front();
    if (program.find('"') != std::string::npos) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), program);
    }

    std::string line;
    if (program.empty() || program.find_first_of(" \t") != std::string::npos) {
        line += '"';
        line += program;
        line += '"';
    } else {
        line += program;
    }
    for (std::size_t i = 1; i < argv.size(); ++i) {
        line += ' ';
        append_argument(line, argv[i]);
    }
    return line;
}

}  // namespace qvr
