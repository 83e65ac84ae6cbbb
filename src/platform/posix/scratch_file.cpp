/*
 * Keeps scratch data in a temporary file that loses its name as soon as it is created, so the open
 * descriptor alone keeps it alive and the system frees it on close. Reads and writes carry their
 * own offsets and leave the descriptor's file position alone.
 */
#include "platform/scratch_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace qvr {

namespace {

class SystemScratchFile final : public ScratchFile {
  public:
    explicit SystemScratchFile(int fd) : fd_(fd) {}
    ~SystemScratchFile() override { ::close(fd_); }
    bool write(std::uint64_t offset, const char* data, std::size_t size) override;
    bool read(std::uint64_t offset, char* out, std::size_t size) const override;

  private:
    // Owned: closed by the destructor, which also gives up the data.
    int fd_;
};

}  // namespace

std::unique_ptr<ScratchFile> ScratchFile::create() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) return nullptr;
    // mkostemp writes the chosen name over the X's in this string, which unlink then uses.
    std::string name = (folder / "qvr-scratch-XXXXXX").string();
    // Close-on-exec: the scanner children must not inherit it. mkostemp makes it 0600.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    ::unlink(name.c_str());  // nameless from now on: nothing is left behind, whatever happens
    return std::make_unique<SystemScratchFile>(fd);
}

bool SystemScratchFile::write(std::uint64_t offset, const char* data, std::size_t size) {
    const int fd = fd_;
    // One call may write less than asked: if 4 of 10 bytes go out at offset 100, the next round
    // writes 6 at 104. On failure, earlier rounds stay written.
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool SystemScratchFile::read(std::uint64_t offset, char* out, std::size_t size) const {
    const int fd = fd_;
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the end of the file, so a range reaching past it fails, though `out` may
        // already be partly filled.
        if (n <= 0) return false;
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

}  // namespace qvr
