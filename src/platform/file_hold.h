#pragma once
// Keeps a temporary file of ours that another program wrote (the scanner's compiled rules)
// from being taken for abandoned by another process's clean-up: holds it the way a writer
// holds its temporary (see temp_files.h) until destroyed. Each backend (posix/, win32/)
// implements it in file_hold.cpp.

#include <cstdint>
#include <optional>
#include <string>

namespace qvr {

class FileHold {
  public:
    // Nothing when `path` (UTF-8) can't be opened and held; readers may still open it.
    static std::optional<FileHold> take(const std::string& path);

    ~FileHold();
    FileHold(FileHold&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    FileHold& operator=(FileHold&&) = delete;
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

  private:
    explicit FileHold(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;  // a descriptor (POSIX) or a HANDLE (Windows); -1 when moved from
};

}  // namespace qvr
