#pragma once
// The checks Start makes before a scan may begin, shared by the window (which shows them in
// a dialog) and qvr-scan (which prints them and exits): the scanner and the rules exist, the
// scanner is no batch file, there is a target and a report folder, and the report folder
// can be made. The fields are taken as given (the window trims them first).

#include <optional>
#include <string>
#include <system_error>

#include "platform/paths.h"
#include "scan/scan_types.h"

namespace qvr {

enum class StartProblem {
    scanner_missing,     // empty, or nothing at that path
    scanner_batch_file,  // Windows would run it through cmd.exe
    rules_missing,       // empty, or nothing at that path
    no_target,
    no_report_folder,        // empty
    report_folder_unusable,  // can't be made, or is no folder after
};

struct StartRefusal {
    StartProblem problem;
    std::error_code error;  // the system's reason, for report_folder_unusable
};

// The first check `cfg` fails, in the order above; none when a scan may start. Makes the
// report folder and the folders above it (the last check), so that the reports can't be
// lost to a folder that isn't there. `style` decides what a batch file is (only Windows
// has them), so that rule is tested on every platform.
std::optional<StartRefusal> check_start(const ScanConfig& cfg,
                                        PathStyle style = native_path_style());

// The window's text for a problem (its "Error" dialog), without the folder and reason that
// report_folder_unusable adds.
std::string start_problem_text(StartProblem problem);

}  // namespace qvr
