#include "platform/console_output.h"

#include <signal.h>
#include <unistd.h>

namespace qvr {

bool prepare_console_output() {
    // A closed pipe on standard output must not end a scan: the writes fail, the scan and
    // its reports go on.
    signal(SIGPIPE, SIG_IGN);
    return isatty(STDOUT_FILENO) == 1;
}

bool standard_error_is_terminal() {
    return isatty(STDERR_FILENO) == 1;
}

}  // namespace qvr
