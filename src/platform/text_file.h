#pragma once
// Whole-file text I/O. Every file is UTF-8 without a byte-order mark, written atomically:
// a temporary file in the same folder, then moved into place, so a crash or a full disk
// never leaves a half-written file where a good one stood.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/paths.h"
#include "platform/text_sink.h"

namespace qvr {

enum class WriteMode {
    replace,     // an existing file of that name is replaced
    create_new,  // an existing file is left alone and std::errc::file_exists returned
};

// Writes `text` (line breaks as "\n") with the style's line separators.
// Returns an empty error code on success.
std::error_code write_text_file(const std::string& path, std::string_view text,
                                WriteMode mode = WriteMode::replace,
                                PathStyle style = native_path_style());

// Writes what `compose` puts into its sink, piece by piece, with the style's line
// separators: the text is never held whole. Small pieces are gathered and go to the disk
// in blocks of WRITE_BUFFER_BYTES. A failed write (a full disk) ends the file, and what
// `compose` writes after it is dropped; the error code is returned and nothing is left at
// `path` nor beside it. An exception from `compose` removes the temporary file and goes on
// to the caller.
inline constexpr std::size_t WRITE_BUFFER_BYTES = 64 * 1024;
std::error_code write_text_file(const std::string& path, const TextComposer& compose,
                                WriteMode mode = WriteMode::replace,
                                PathStyle style = native_path_style());

// The whole file as bytes, or nothing when it can't be read.
std::optional<std::string> read_file_bytes(const std::string& path);

// The whole file as bytes when `path` leads to a regular file of at most `max_bytes`;
// nothing for anything else: a missing file, a folder, a FIFO or device (never waited on,
// never read from), a larger file, or one that can't be read.
std::optional<std::string> read_regular_file(const std::string& path, std::size_t max_bytes);

}  // namespace qvr
