#pragma once
// Internal to the platform layer: the operating-system step of the atomic file writer.
// Each backend (posix/, win32/) implements it in file_commit.cpp.

#include <string>
#include <string_view>
#include <system_error>

#include "platform/text_file.h"

namespace qvr::detail {

// Writes `bytes` exactly as given to a new temporary file in the folder of `path`, flushes
// it to the disk, then moves it to `path`:
//   WriteMode::replace    - an existing file at `path` is replaced in one step;
//   WriteMode::create_new - an existing file at `path` is never touched, and
//                           std::errc::file_exists is returned (compare with ==).
// Returns an empty error code on success. On any failure the temporary file is removed
// and `path` is left as it was. `path` is UTF-8.
std::error_code commit_file(const std::string& path, std::string_view bytes, WriteMode mode);

}  // namespace qvr::detail
