#pragma once
// The scanner's command lines: compile the rules once, then scan each target with them, or
// scan with the rules compiled anew when they can't be compiled ahead. Pure rules, with the
// path style as a parameter so the Windows rules are tested everywhere.

#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "scan/scan_options.h"

namespace qvr {

// The rules path as the scanner's "[NAMESPACE:]RULES_PATH" operand. The scanner splits it at
// its first ':' into a namespace and a path (on Windows not when the part before is one
// letter, a drive), so a path that would be split gets the scanner's default namespace
// "default:" in front, which names the same rules. A path beginning with '-' gets the
// current-folder prefix, so it can't be read as an option.
std::string rules_operand(std::string_view rules_path, PathStyle style = native_path_style());

// Whether `path` can be given as compiled rules: the scanner refuses any namespace there, so
// the path must hold no ':' it would split at (a drive "C:" on Windows is fine).
bool can_name_compiled_rules(std::string_view path, PathStyle style = native_path_style());

// What the options change in how the rules compile, as yr's options: --path-as-namespace,
// --define=NAME=JSON, --ignore-invalid-rules, --disable-warnings[=CODE,...],
// --relaxed-re-syntax. Call on checked options.
std::vector<std::string> compile_option_arguments(const ScanOptions& options);
// What they change in a scan: --skip-larger=BYTES, --timeout=SECONDS, --threads=N,
// --cpu-limit=PERCENT.
std::vector<std::string> scan_option_arguments(const ScanOptions& options);

// yr compile [compile options] <rules> --output <compiled>
std::vector<std::string> compile_command(std::string_view yr_path, std::string_view rules_path,
                                         std::string_view compiled_path,
                                         PathStyle style = native_path_style(),
                                         const ScanOptions& options = {});

struct ScanTarget {
    std::string path;
    bool folder = false;  // walked with --recursive; a file is scanned as a file
    bool list = false;    // a file that lists the files to scan, one a line (--scan-list)
    // The output options, after the scan options (the machine channel's, scan_channel.h).
    std::vector<std::string> output = {};
};

// yr scan [scan options] [output] --compiled-rules [--recursive | --scan-list] <compiled> <target>,
// or, with `compiled_path` empty, the rules compiled by the scan itself with the compile
// options too.
std::vector<std::string> scan_command(std::string_view yr_path, std::string_view rules_path,
                                      std::string_view compiled_path, const ScanTarget& target,
                                      PathStyle style = native_path_style(),
                                      const ScanOptions& options = {});

}  // namespace qvr
