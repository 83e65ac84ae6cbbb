#pragma once
// qvr-scan's command line: the four choices of the window, from the command line and from a
// settings file in the window's format, a command-line value winning over the file's.

#include <string>
#include <vector>

#include "scan/scan_types.h"

namespace qvr::cli {

struct CliRequest {
    enum class Action { scan, help, version, usage_error };
    Action action = Action::scan;
    ScanConfig config;
    std::string config_file;   // the --config file, when one was given
    bool with_strings = true;  // false with --no-strings: the reports show no matched strings
    std::string error;         // the one-line reason, for usage_error
    // Lines to say before the scan: the settings file's entries that were left out.
    std::vector<std::string> notices;
};

// `args` without the program name. A `--config` file that can't be read is a usage error;
// so are an unknown option, an option without its value, and missing choices (scanner,
// rules, report folder, at least one target) once the file has been laid under.
CliRequest parse_arguments(const std::vector<std::string>& args);

// The usage lines and the exit statuses, for --help.
std::string help_text();
// "Usage: ..." alone, after a usage error's reason.
std::string usage_line();

}  // namespace qvr::cli
