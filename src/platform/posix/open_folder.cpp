#include "platform/open_folder.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace qvr {

void open_folder(const std::string& path) {
#ifdef __APPLE__
    const char* opener = "open";
#else
    const char* opener = "xdg-open";
#endif
    char* argv[] = {const_cast<char*>(opener), const_cast<char*>(path.c_str()), nullptr};

    // The opener is found on PATH, as a desktop's own launchers find it.
    pid_t pid = -1;
    if (::posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) return;

    // Reaped by a thread of its own so the caller never waits for the file manager.
    const auto reap = [pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    };
    try {
        std::thread(reap).detach();
    } catch (...) {
        reap();  // no thread to be had: waiting is better than a zombie
    }
}

}  // namespace qvr
