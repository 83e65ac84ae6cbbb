#pragma once
// Programs Windows would run through cmd.exe. CreateProcess hands a batch file (.bat, .cmd)
// to cmd.exe together with the command line, and cmd.exe reads `&`, `|`, `%VAR%` and more in
// it as commands whatever the quoting for the C runtime says, so an argument (a target or
// rules path) could run anything. Such a scanner is refused rather than escaped.
// The name rules take the path style as a parameter, so the Windows rules are tested on
// every platform.

#include <string_view>

#include "platform/paths.h"

namespace qvr {

// Why a batch-file scanner is refused, for the error it raises.
inline constexpr std::string_view kBatchFileRefusal =
    "a batch file (.bat, .cmd) runs through cmd.exe, which would read its arguments as "
    "commands; the scanner must be a program (yr.exe)";

// True when `program`'s file name ends in ".bat" or ".cmd", in any letter case, also behind
// what Windows drops or ignores when it opens the file: trailing dots and spaces, and a
// stream name (":$DATA"). Always false for the posix style.
bool is_batch_file_name(std::string_view program, PathStyle style = native_path_style());

// True when `program` has no extension in its file name (windows style), so that a batch
// file of the same name beside it is a possible reading of it.
bool lacks_extension(std::string_view program, PathStyle style = native_path_style());

// Whether starting `program` could run cmd.exe: its name is a batch file's, or it has no
// extension and "<program>.bat" or "<program>.cmd" exists (asked of the file system).
// Always false for the posix style.
bool runs_through_command_interpreter(std::string_view program,
                                      PathStyle style = native_path_style());

}  // namespace qvr
