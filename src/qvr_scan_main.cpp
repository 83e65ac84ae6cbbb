// qvr-scan: the window's scan from a command line, for schedulers and fleet tools.

#include <cstdio>
#include <exception>

#include "cli/exit_status.h"
#include "cli/run_cli.h"
#include "platform/program_arguments.h"

int main(int argc, char** argv) {
    try {
        return qvr::cli::run_cli(qvr::program_arguments(argc, argv));
    } catch (const std::exception& e) {
        // Only start-up failures get here (no thread, no signal mask): nothing was scanned.
        std::fprintf(stderr, "qvr-scan: %s\n", e.what());
        return qvr::cli::kIncomplete;
    }
}
