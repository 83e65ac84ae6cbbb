#include "platform/file_commit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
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

// A new file beside `path` (same folder, so the final move never crosses file systems),
// locked until it is closed. flock locks belong to the open file, so they hold against any
// other opener, in this process, in another PID namespace, or (NFS) on another machine.
int create_temp(const std::string& path, std::string& temp_path) {
    static std::atomic<unsigned long> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = temp_path_beside(path, counter++);
        // 0666 so the umask decides the permissions, as for any file the user creates.
        const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        // On a file system without locks the cleanup can't lock it either, and leaves it.
        if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
        return fd;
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
        ::unlink(temp_path.c_str());  // before the close: the lock is held until then
        ::close(fd);
        throw;
    }
    if (!error && !flush_to_disk(fd)) error = last_error();
    // A second descriptor of the same open file keeps the lock (it belongs to the open file)
    // while the first is closed: close() can be the first to report a failed write (on
    // network file systems), and the file must be moved or removed while still locked. A
    // descriptor that can't be had leaves only a moment unlocked, and the file new.
    // Close-on-exec, as the first: a child started meanwhile must not hold the lock.
    const int lock_holder = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (::close(fd) != 0 && !error) error = last_error();

    if (!error) {
        const bool moved = mode == WriteMode::replace
                               ? ::rename(temp_path.c_str(), path.c_str()) == 0
                               : move_without_replace(temp_path, path);
        if (!moved) error = last_error();
    }
    if (error) ::unlink(temp_path.c_str());
    if (lock_holder >= 0) ::close(lock_holder);
    if (error) return error;
    flush_folder(path);
    return {};
}

bool remove_if_abandoned(const std::string& path, std::chrono::seconds min_age) {
    // Never waits (a FIFO of that name), never follows a link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat info {};
    struct stat named {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        std::time(nullptr) - info.st_mtime >= min_age.count() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        // Still the file of that name, not one put in its place since it was opened.
        ::lstat(path.c_str(), &named) == 0 && named.st_dev == info.st_dev &&
        named.st_ino == info.st_ino) {
        removed = ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return removed;
}

}  // namespace qvr::detail
