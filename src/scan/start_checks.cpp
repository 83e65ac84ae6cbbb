#include "scan/start_checks.h"

#include <filesystem>

#include "platform/command_interpreter.h"
#include "platform/fs_path.h"

namespace qvr {
namespace {

bool exists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(to_fs_path(path), error);
}

// Makes `folder` and the folders above it; the reason when it is not a folder after.
std::error_code make_folder(const std::string& folder) {
    namespace fs = std::filesystem;
    const fs::path path = to_fs_path(folder);
    std::error_code error;
    fs::create_directories(path, error);
    if (error) return error;
    if (!fs::is_directory(path, error))
        return error ? error : std::make_error_code(std::errc::not_a_directory);
    return {};
}

}  // namespace

std::optional<StartRefusal> check_start(const ScanConfig& cfg, PathStyle style) {
    if (!exists(cfg.yr_path)) return StartRefusal{StartProblem::scanner_missing, {}};
    if (runs_through_command_interpreter(cfg.yr_path, style))
        return StartRefusal{StartProblem::scanner_batch_file, {}};
    if (!exists(cfg.yara_path)) return StartRefusal{StartProblem::rules_missing, {}};
    if (cfg.targets.empty()) return StartRefusal{StartProblem::no_target, {}};
    if (cfg.output_dir.empty()) return StartRefusal{StartProblem::no_report_folder, {}};
    if (const std::error_code error = make_folder(cfg.output_dir))
        return StartRefusal{StartProblem::report_folder_unusable, error};
    return std::nullopt;
}

std::string start_problem_text(StartProblem problem) {
    switch (problem) {
        case StartProblem::scanner_missing:
            return "Please select a valid yr.exe path.";
        case StartProblem::scanner_batch_file:
            return "The scanner must be a program (yr.exe), not a batch file (.bat, .cmd): "
                   "Windows would run it through cmd.exe, which reads the rule and target "
                   "paths as commands.";
        case StartProblem::rules_missing:
            return "Please select a valid YARA rule or folder.";
        case StartProblem::no_target:
            return "Please add at least one scan target.";
        case StartProblem::no_report_folder:
            return "Please specify an output folder.";
        case StartProblem::report_folder_unusable:
            return "The report folder can't be created:";
    }
    return {};
}

}  // namespace qvr
