#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qvr {

std::error_code make_private_folder(const std::string& path) {
    // mkdir fails on any existing name, a link included: the folder is new and ours.
    if (::mkdir(path.c_str(), 0700) != 0) return {errno, std::generic_category()};
    // Whatever the umask or a default ACL of the parent added, the mode is set to 0700 on
    // the folder itself, opened without following a link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::error_code error;
    if (fd < 0 || ::fchmod(fd, 0700) != 0) error = {errno, std::generic_category()};
    if (fd >= 0) ::close(fd);
    if (error) ::rmdir(path.c_str());
    return error;
}

}  // namespace qvr
