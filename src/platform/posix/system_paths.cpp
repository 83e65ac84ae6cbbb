/*
 * Asks the system where the running program and the user's home are, and derives the program's
 * folder and the Desktop path from the answers. Nothing is cached, and a failed executable or home
 * lookup gives an empty string.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/desktop_folder.h"
#include "platform/paths.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>

#include <climits>
#include <cstdint>
#endif

namespace qvr {

namespace {

// Full path of the running executable, empty when the OS won't tell.
std::string executable_path() {
#if defined(__APPLE__)
    std::uint32_t size = 0;
    // With no room given, this call only stores the needed size.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size + 1, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
    // The dyld path may hold symbolic links and "..".
    char resolved[PATH_MAX];
    if (::realpath(buffer.data(), resolved) == nullptr) return std::string(buffer.data());
    return resolved;
#else
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink cuts a long path silently, so a completely filled buffer may hold a truncated
        // one and is retried at double size.
        if (static_cast<std::size_t>(n) < buffer.size())
            return {buffer.data(), static_cast<std::size_t>(n)};
        buffer.resize(buffer.size() * 2);
    }
#endif
}

}  // namespace

std::string app_base_path() {
    const std::string exe = executable_path();
    const auto slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    // "/opt/qvr/app" gives "/opt/qvr"; "/app" gives "/", not an empty text.
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string home_dir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when there is no fixed limit.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry also returns 0, with `found` left null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        // pw_dir points into `buffer`; the returned string copies it first.
        return found->pw_dir;
    }
    return {};
}

std::string desktop_dir() {
    return join_path(home_dir(), "Desktop");
}

}  // namespace qvr
