#pragma once
// Internal to the platform layer: the operating-system step of the atomic file writer.
// Each backend (posix/, win32/) implements it in file_commit.cpp.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/text_file.h"

namespace qvr::detail {

// The temporary file being written: each call writes all of `bytes`, or returns why not.
class FileOutput {
  public:
    virtual std::error_code write(std::string_view bytes) = 0;

  protected:
    FileOutput() = default;
    FileOutput(const FileOutput&) = default;
    FileOutput& operator=(const FileOutput&) = default;
    ~FileOutput() = default;
};

// Writes the file's bytes into the output, exactly as they are to be stored; returns the
// first failure, or an empty error code.
using FileFiller = std::function<std::error_code(FileOutput&)>;

// The portable half of write_text_file: what `compose` writes, with the style's line
// separators, in blocks of WRITE_BUFFER_BYTES; after the first failed write the rest is
// dropped. Returns that failure, the last write's included, or an empty error code.
std::error_code stream_into(FileOutput& output, const TextComposer& compose, PathStyle style);

// Creates a new temporary file in the folder of `path`, locked for its whole life (see
// temp_files.h), lets `fill` write the content into it, flushes it to the disk, then moves
// it to `path`, still locked:
//   WriteMode::replace    - an existing file at `path` is replaced in one step;
//   WriteMode::create_new - an existing file at `path` is never touched, and
//                           std::errc::file_exists is returned (compare with ==).
// Returns an empty error code on success. On any failure (`fill`'s, or an exception it
// throws, which goes on to the caller) the temporary file is removed and `path` is left as
// it was. `path` is UTF-8.
std::error_code commit_file(const std::string& path, WriteMode mode, const FileFiller& fill);

// Removes the file at `path` (UTF-8) when it is a regular file (not a link), was last
// changed at least `min_age` ago, and can be locked at once, that is no writer holds it;
// the lock is held while it is removed. True when it was removed.
bool remove_if_abandoned(const std::string& path, std::chrono::seconds min_age);

}  // namespace qvr::detail
