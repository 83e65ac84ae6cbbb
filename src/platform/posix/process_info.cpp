#include "platform/process_info.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace qvr {

unsigned long current_process_id() {
    return static_cast<unsigned long>(::getpid());
}

bool process_exists(unsigned long pid) {
    if (pid == 0 || pid > static_cast<unsigned long>(INT_MAX)) return false;
    // Signal 0 only asks; EPERM means it exists but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string machine_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace qvr
