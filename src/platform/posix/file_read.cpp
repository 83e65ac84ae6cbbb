#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/regular_file.h"
#include "platform/text_file.h"

namespace qvr {

namespace detail {

namespace {

RegularFile::Failure failure_of(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return RegularFile::Failure::missing;
        case EACCES:
        case EPERM:
            return RegularFile::Failure::denied;
        default:
            return RegularFile::Failure::other;
    }
}

}  // namespace

std::optional<RegularFile> RegularFile::open(const std::string& path, Failure* why) {
    Failure ignored{};
    Failure& failure = why ? *why : ignored;
    // Looked at before opening, so a device is never opened (that alone may act on it).
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        failure = failure_of(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        failure = Failure::not_regular;
        return std::nullopt;
    }
    // Non-blocking: a FIFO swapped in meanwhile would wait for a writer for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        failure = failure_of(errno);
        return std::nullopt;
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        failure = Failure::not_regular;
        return std::nullopt;
    }
    // A regular file reads the same either way; blocking reads are the plain case.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return RegularFile(fd);
}

std::optional<RegularFile::Stamp> RegularFile::stamp() const {
    struct stat info {};
    if (::fstat(static_cast<int>(handle_), &info) != 0 || info.st_size < 0) return std::nullopt;
    return Stamp{static_cast<std::uint64_t>(info.st_size),
                 static_cast<std::int64_t>(info.st_mtime)};
}

RegularFile::RegularFile(RegularFile&& other) noexcept : handle_(other.handle_) {
    other.handle_ = -1;
}

RegularFile::~RegularFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::optional<std::size_t> RegularFile::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::nullopt;
    }
}

}  // namespace detail

std::optional<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
    // Looked at before opening, so a device is never opened; and again through the open
    // descriptor, since the name may have been replaced in between.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // Non-blocking: a FIFO swapped in meanwhile can't stall the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> result;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<unsigned long long>(info.st_size) <= max_bytes) {
        // Room for the file as it is now and one byte more, grown as needed up to one byte
        // past the cap: the file may grow while it is read, and that byte tells. Not the cap
        // at once, which is far larger than a usual file.
        const std::size_t limit = max_bytes + 1;
        std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, limit),
                          '\0');
        std::size_t got = 0;
        bool failed = false;
        while (got < limit) {
            if (got == bytes.size()) bytes.resize(std::min(limit, bytes.size() * 2));
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                failed = true;
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        if (!failed && got <= max_bytes) {
            bytes.resize(got);
            result = std::move(bytes);
        }
    }
    ::close(fd);
    return result;
}

}  // namespace qvr
