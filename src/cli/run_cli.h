#pragma once
// qvr-scan from its arguments to its exit status.

#include <string>
#include <vector>

namespace qvr::cli {

// `args` without the program name. Prints on standard output and standard error; returns
// the exit status (see exit_status.h).
int run_cli(const std::vector<std::string>& args);

}  // namespace qvr::cli
