#pragma once
// The checks Start makes before a scan may begin, shared by the window (which shows them in
// a dialog) and qvr-scan (which prints them and exits): the scanner and the rules exist, the
// scanner is no batch file, there is a target and a report folder, and the report folder
// can be made and written to. The fields are taken as given (the window trims them first).

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/paths.h"
#include "scan/scan_types.h"

namespace qvr {

enum class StartProblem {
    scanner_missing,     // empty, or nothing at that path
    scanner_folder,      // a folder, not a program
    scanner_batch_file,  // Windows would run it through cmd.exe
    rules_missing,       // empty, or nothing at that path
    no_target,
    no_report_folder,  // empty
    // (Windows) a folder name in it ends in a space or a dot, which Windows drops when it
    // makes the folder, so the reports' paths would name a folder that is not there
    report_folder_name_trailing,
    report_folder_no_drive,      // (Windows) its drive does not exist
    report_folder_unusable,      // can't be made, or is no folder after
    report_folder_not_writable,  // made, but no file can be created in it
    options_invalid,             // a scan option can't be used as given (see `detail`)
    options_need_newer_scanner,  // the scanner's version does not have an option set
};

struct StartRefusal {
    StartProblem problem;
    std::error_code error;    // the system's reason, for report_folder_unusable and _not_writable
    std::string detail = {};  // which option and why, for the options' problems
};

// The first check `cfg` fails, in the order above; none when a scan may start. The options
// are checked before the report folder is touched. Makes the report folder and the folders
// above it, then creates and removes a file in it, so that the reports can't be lost after
// the scan to a folder that isn't there or can't be written. Last, when any option is set,
// asks the scanner its version (`yr --version`, at most SCANNER_VERSION_LIMIT), so an option
// it does not have is refused here, never passed to fail mid-run. `style` decides the name rules (a
// batch file, trailing spaces and dots, drives; only Windows has them), so those rules are tested
// on every platform.
std::optional<StartRefusal> check_start(const ScanConfig& cfg,
                                        PathStyle style = native_path_style());

// Whether a folder name in `path` ends in a space or a dot ("." and ".." are no names);
// never for the posix style, where such names are kept.
bool has_name_ending_in_space_or_dot(std::string_view path, PathStyle style);

// The window's text for a problem (its "Error" dialog), without the folder and reason that
// the report folder's problems add.
std::string start_problem_text(StartProblem problem);

}  // namespace qvr
