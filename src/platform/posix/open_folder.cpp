#include "platform/open_folder.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace qvr {

bool open_folder(const std::string& path, std::chrono::milliseconds watch) {
#ifdef __APPLE__
    const char* opener = "open";
#else
    const char* opener = "xdg-open";
#endif
    char* argv[] = {const_cast<char*>(opener), const_cast<char*>(path.c_str()), nullptr};

    // The opener is found on PATH, as a desktop's own launchers find it.
    pid_t pid = -1;
    if (::posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) return false;

    const auto deadline = std::chrono::steady_clock::now() + watch;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0 && errno != EINTR) return true;  // not ours to watch: assume it runs
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // Still running: reaped by a thread of its own so the caller never waits for it.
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
    return true;
}

}  // namespace qvr
