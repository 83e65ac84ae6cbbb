/*
 * Decides whether a scan may begin, by running a fixed sequence of checks that stops at the first
 * failure and returns it with a system error or a detail text where there is one. Later checks
 * lean on earlier ones: paths and options are judged before the report folder is created, and the
 * scanner is run only after everything else has passed. The helpers report file system trouble
 * through error codes rather than exceptions, and the name rules follow the style passed in. A
 * separate function turns a problem into the sentence shown to the user.
 */
#include "scan/start_checks.h"

#include <filesystem>

#include "platform/command_interpreter.h"
#include "platform/folder_access.h"
#include "platform/fs_path.h"
#include "scan/scanner_version.h"

namespace qvr {
namespace {

// A lookup that fails, for example for lack of access, counts as not existing, because this
// overload returns false when it sets the error.
bool exists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(to_fs_path(path), error);
}

// Needs no test for an empty path: check_start calls it after exists() has accepted the same path.
bool is_folder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(to_fs_path(path), error);
}

// Makes `folder` and the folders above it; the reason when it is not a folder after.
std::error_code make_folder(const std::string& folder) {
    namespace fs = std::filesystem;
    const fs::path path = to_fs_path(folder);
    std::error_code error;
    // The boolean result is ignored because it is also false when the folder was already there;
    // only `error` tells failure.
    fs::create_directories(path, error);
    if (error) return error;
    // Asked again afterwards, so that success rests on what stands at the path now. When the query
    // itself fails its own error is returned, otherwise not_a_directory.
    if (!fs::is_directory(path, error))
        return error ? error : std::make_error_code(std::errc::not_a_directory);
    return {};
}

// (Windows) "X:" at the start of `path` names a drive the system does not have.
bool drive_missing(const std::string& path, PathStyle style) {
    // Paths without a drive letter, such as "reports" or "\\server\share", are passed over here
    // and left to the later folder checks.
    if (style != PathStyle::windows || path.size() < 2 || path[1] != ':') return false;
    const char letter = path[0];
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return false;
    std::error_code error;
    // The backslash matters: "D:" alone means the current folder on that drive, while "D:\" names
    // its root.
    return !std::filesystem::exists(to_fs_path(path.substr(0, 2) + "\\"), error);
}

}  // namespace

bool has_name_ending_in_space_or_dot(std::string_view path, PathStyle style) {
    if (style != PathStyle::windows) return false;
    // Past a device prefix ("\\?\") names are taken literally: such a name is kept.
    if (path.starts_with("\\\\?\\") || path.starts_with("\\??\\")) return false;
    std::size_t start = 0;
    // `<=` lets the loop end by itself: after the last name `start` becomes size + 1. A path
    // ending in a separator gives one empty last name, which is skipped.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(start, end - start);
        // In "C:\logs.\run" the names are "C:", "logs." and "run", and the second one matches.
        // "..." matches too, since only one or two dots alone are exempt.
        if (!name.empty() && name != "." && name != ".." &&
            (name.back() == ' ' || name.back() == '.'))
            return true;
        start = end + 1;
    }
    return false;
}

std::optional<StartRefusal> check_start(const ScanConfig& cfg, PathStyle style) {
    if (!exists(cfg.yr_path)) return StartRefusal{StartProblem::scanner_missing, {}};
    // exists() is also true for a folder, so this needs a check of its own.
    if (is_folder(cfg.yr_path)) return StartRefusal{StartProblem::scanner_folder, {}};
    if (runs_through_command_interpreter(cfg.yr_path, style))
        return StartRefusal{StartProblem::scanner_batch_file, {}};
    if (!exists(cfg.yara_path)) return StartRefusal{StartProblem::rules_missing, {}};
    if (cfg.targets.empty()) return StartRefusal{StartProblem::no_target, {}};
    if (cfg.output_dir.empty()) return StartRefusal{StartProblem::no_report_folder, {}};
    // Must come before make_folder, which would otherwise create a folder under a different name
    // than the one configured.
    if (has_name_ending_in_space_or_dot(cfg.output_dir, style))
        return StartRefusal{StartProblem::report_folder_name_trailing, {}};
    if (std::optional<std::string> problem = options_problem(cfg.options, style))
        return StartRefusal{StartProblem::options_invalid, {}, std::move(*problem)};
    // Asked ahead of make_folder so that an absent drive gets its own message instead of a general
    // creation error.
    if (drive_missing(cfg.output_dir, style))
        return StartRefusal{StartProblem::report_folder_no_drive, {}};
    if (const std::error_code error = make_folder(cfg.output_dir))
        return StartRefusal{StartProblem::report_folder_unusable, error};
    // Needs the folder to exist, hence after make_folder.
    if (const std::error_code error = file_creation_error(cfg.output_dir))
        return StartRefusal{StartProblem::report_folder_not_writable, error};
    // With no option set, no process is started and the version is not asked. Otherwise this call
    // blocks until the scanner answers or the time limit ends it.
    if (cfg.options.any()) {
        const std::optional<ScannerVersion> version =
            parse_scanner_version(ask_scanner_version(cfg.yr_path));
        // `version` may be empty here, when the scanner gave no usable answer; options_too_new
        // receives it that way and decides.
        if (std::optional<std::string> problem = options_too_new(cfg.options, version))
            return StartRefusal{StartProblem::options_need_newer_scanner, {}, std::move(*problem)};
    }
    return std::nullopt;
}

// Texts that end in a colon expect the caller to append the folder, the system's reason or the
// refusal's detail.
std::string start_problem_text(StartProblem problem) {
    switch (problem) {
        case StartProblem::scanner_missing:
            return "Please select a valid yr.exe path.";
        case StartProblem::scanner_folder:
            return "The scanner must be a program (yr.exe), not a folder.";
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
        case StartProblem::report_folder_name_trailing:
            return "A folder name in the report folder ends in a space or a dot, which Windows "
                   "drops from a folder's name: give the report folder without them.";
        case StartProblem::report_folder_no_drive:
            return "The report folder's drive does not exist on this computer:";
        case StartProblem::report_folder_unusable:
            return "The report folder can't be created:";
        case StartProblem::report_folder_not_writable:
            return "The report folder can't be written to:";
        case StartProblem::options_invalid:
            return "A scan option can't be used:";
        case StartProblem::options_need_newer_scanner:
            return "A scan option needs a newer scanner:";
    }
    // Reached only for a value outside the enumeration. Without a default case, a compiler can
    // warn when a new problem has no text.
    return {};
}

}  // namespace qvr
