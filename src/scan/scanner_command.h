#pragma once
// The scanner's command lines: compile the rules once, then scan each target with them, or
// scan with the rules compiled anew when they can't be compiled ahead. Pure rules, with the
// path style as a parameter so the Windows rules are tested everywhere.

#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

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

// yr compile <rules> --output <compiled>
std::vector<std::string> compile_command(std::string_view yr_path, std::string_view rules_path,
                                         std::string_view compiled_path,
                                         PathStyle style = native_path_style());

struct ScanTarget {
    std::string path;
    bool folder = false;  // walked with --recursive; a file is scanned as a file
};

// yr scan --compiled-rules [--recursive] <compiled> <target>, or, with `compiled_path`
// empty, yr scan [--recursive] <rules> <target>.
std::vector<std::string> scan_command(std::string_view yr_path, std::string_view rules_path,
                                      std::string_view compiled_path, const ScanTarget& target,
                                      PathStyle style = native_path_style());

}  // namespace qvr
