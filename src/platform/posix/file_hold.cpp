#include "platform/file_hold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qvr {

std::optional<FileHold> FileHold::take(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // The clean-up takes only a file it can lock at once.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return FileHold(fd);
}

FileHold::~FileHold() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace qvr
