/*
 * Asks the system for the machine's name and the effective user's account name; a failed lookup or
 * an empty name gives nullopt.
 */
#include "platform/identity.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace qvr {

std::optional<std::string> host_name() {
    // POSIX allows a name of HOST_NAME_MAX bytes without its NUL; room for both.
    std::vector<char> buffer(256 + 1, '\0');
    // The last byte is kept out of the call, so the name stays terminated even if it was cut.
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0 || buffer[0] == '\0')
        return std::nullopt;
    return std::string(buffer.data());
}

std::optional<std::string> user_name() {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to suggest.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0') {
        return std::nullopt;
    }
    return std::string(found->pw_name);
}

}  // namespace qvr
