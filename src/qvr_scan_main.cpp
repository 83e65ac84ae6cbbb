// qvr-scan: the window's scan from a command line, for schedulers and fleet tools.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/run_cli.h"

int main(int argc, char** argv) {
    try {
        return qvr::cli::run_cli(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        // Only start-up failures get here (no thread, no signal mask): nothing was scanned.
        std::fprintf(stderr, "qvr-scan: %s\n", e.what());
        return qvr::cli::kIncomplete;
    }
}
