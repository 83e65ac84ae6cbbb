#include "platform/file_commit.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/temp_files.h"

namespace qvr::detail {

namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A new file beside `path` (same folder, so the final move never crosses file systems).
int create_temp(const std::string& path, std::string& temp_path) {
    static std::atomic<unsigned long> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = temp_path_beside(path, counter++);
        // 0666 so the umask decides the permissions, as for any file the user creates.
        const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// The temporary file's descriptor as the filler's output.
class FdOutput final : public FileOutput {
  public:
    explicit FdOutput(int fd) : fd_(fd) {}

    std::error_code write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return last_error();
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

  private:
    int fd_;
};

bool flush_to_disk(int fd) {
#ifdef __APPLE__
    // fsync on macOS stops at the drive's cache.
    if (::fcntl(fd, F_FULLFSYNC) == 0) return true;
#endif
    return ::fsync(fd) == 0;
}

// Moves `from` to `to` unless `to` exists; errno EEXIST when it does.
bool move_without_replace(const std::string& from, const std::string& to) {
#ifdef __linux__
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // Only a file system without support for the flag falls through to link().
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
#endif
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// Makes the new directory entry itself durable; the file is in place whatever happens.
void flush_folder(const std::string& path) {
    const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::error_code commit_file(const std::string& path, WriteMode mode, const FileFiller& fill) {
    std::string temp_path;
    const int fd = create_temp(path, temp_path);
    if (fd < 0) return last_error();

    std::error_code error;
    try {
        FdOutput output(fd);
        error = fill(output);
    } catch (...) {
        ::close(fd);
        ::unlink(temp_path.c_str());
        throw;
    }
    if (!error && !flush_to_disk(fd)) error = last_error();
    // close() can be the first to report a failed write (on network file systems).
    if (::close(fd) != 0 && !error) error = last_error();

    if (!error) {
        const bool moved = mode == WriteMode::replace
                               ? ::rename(temp_path.c_str(), path.c_str()) == 0
                               : move_without_replace(temp_path, path);
        if (!moved) error = last_error();
    }
    if (error) {
        ::unlink(temp_path.c_str());
        return error;
    }
    flush_folder(path);
    return {};
}

}  // namespace qvr::detail
