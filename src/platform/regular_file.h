#pragma once
// Internal to the platform layer: a file opened for reading only when, once open, it is a
// regular file. The open never waits: a FIFO, a device or a folder gives nothing at once,
// also when it was swapped in under a name that was a regular file a moment before. Each
// backend (posix/, win32/) implements it in file_read.cpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qvr::detail {

class RegularFile {
  public:
    // Why an open gave nothing.
    enum class Failure { missing, denied, not_regular, other };

    // Nothing when `path` (UTF-8) can't be opened or isn't a regular file once open; then
    // `why`, when given, says which. A symbolic link the user chose is followed.
    static std::optional<RegularFile> open(const std::string& path, Failure* why = nullptr);

    // Size in bytes and last modification in whole seconds since 1970-01-01 UTC, of the
    // open file; nothing when the system does not say.
    struct Stamp {
        std::uint64_t size = 0;
        std::int64_t modified = 0;
        bool operator==(const Stamp&) const = default;
    };
    std::optional<Stamp> stamp() const;

    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&&) = delete;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Up to `size` bytes; 0 at the end of the file; nothing when reading fails.
    std::optional<std::size_t> read(char* buffer, std::size_t size);

  private:
    explicit RegularFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;  // a descriptor (POSIX) or a HANDLE (Windows); -1 when moved from
};

}  // namespace qvr::detail
