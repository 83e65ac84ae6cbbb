#include "platform/text_file.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file_commit.h"
#include "platform/temp_files.h"

namespace qvr {

std::error_code write_text_file(const std::string& path, std::string_view text, WriteMode mode,
                                PathStyle style) {
    // Leftovers of a writer of ours that ended mid-write (the window may close while a
    // report is written) go before a new file is written into the folder.
    remove_stale_temp_files(path);
    // Line feeds are already the file's own line breaks there: a large report is not copied.
    if (line_separator(style) == "\n") return detail::commit_file(path, text, mode);
    return detail::commit_file(path, to_platform_newlines(text, style), mode);
}

std::optional<std::string> read_file_bytes(const std::string& path) {
    // Through a UTF-8 path object, so that Windows opens the file by its wide name.
    const std::u8string utf8(path.begin(), path.end());
    std::ifstream in(std::filesystem::path(utf8), std::ios::binary);
    if (!in) return std::nullopt;
    try {
        // A read error (a folder, for one) throws from inside the stream buffer.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace qvr
