#include "cli/cli_options.h"

#include <optional>
#include <string_view>

#include "settings/config_store.h"

namespace qvr::cli {
namespace {

struct Given {
    std::optional<std::string> scanner, rules, report_dir, config;
    std::vector<std::string> targets;
    bool with_strings = true;
};

CliRequest usage_error(std::string reason) {
    CliRequest request;
    request.action = CliRequest::Action::usage_error;
    request.error = std::move(reason);
    return request;
}

}  // namespace

std::string usage_line() {
    return "Usage: qvr-scan [--config FILE] [--no-strings] --scanner PATH --rules PATH "
           "--report-dir DIR TARGET...";
}

std::string help_text() {
    return usage_line() +
           "\n"
           "\n"
           "Scans each TARGET (a file or folder) with the YARA-X scanner yr, as the QVR v2\n"
           "window's Start does: prints the console's lines, writes the text and JSON reports\n"
           "into the report folder (made when missing) and prints their paths last.\n"
           "\n"
           "  --scanner PATH     the scanner, yr (yr.exe on Windows)\n"
           "  --rules PATH       a rule file or a folder of rules\n"
           "  --report-dir DIR   the folder the reports are written into\n"
           "  --config FILE      the four choices from a settings file in the window's format\n"
           "                     (qvr_yara_x_config.json); a choice on the command line wins,\n"
           "                     and TARGETs given replace the file's targets\n"
           "  --no-strings       leave the matched strings out of the reports (each hit's\n"
           "                     file digests, rule metadata and tags stay)\n"
           "  --help             this text\n"
           "  --version          the program's version\n"
           "  --                 what follows is a TARGET, even when it begins with '-'\n"
           "\n"
           "Colours only on a terminal, and not when NO_COLOR is set. Ctrl+C, SIGTERM or\n"
           "SIGHUP (on Windows also Ctrl+Break and the console's close) stops the scan as\n"
           "the window's Stop does: the scanner is ended and the reports are written, marked\n"
           "stopped, also when standard output is not being read (its unwritten lines are\n"
           "then dropped). Standard input is never read.\n"
           "\n"
           "Exit status:\n"
           "   0  complete, no threats\n"
           "   1  complete, threats found\n"
           "   2  incomplete: a target failed, the scanner reported errors (a target that\n"
           "      does not exist), or the rules did not compile; or the scanner could not\n"
           "      be run at all, and then no report was written\n"
           "   3  stopped (Ctrl+C, SIGTERM, SIGHUP, the console closed); the reports say so\n"
           "  64  bad usage: an unknown option, a missing choice, a scanner or rules that do\n"
           "      not exist, a settings file that can't be read; nothing was scanned\n"
           "  74  the reports could not be written (the report folder can't be made, or\n"
           "      writing failed)\n"
           "The most urgent wins: 74, then 3, then 2.\n";
}

CliRequest parse_arguments(const std::vector<std::string>& args) {
    Given given;
    bool only_targets = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "/?": the help switch Windows programs answer; no file's name on Windows ('?' is
        // not allowed there), and a root file named '?' elsewhere is given after "--".
        if (!only_targets && arg == "/?") {
            CliRequest request;
            request.action = CliRequest::Action::help;
            return request;
        }
        if (only_targets || arg.empty() || arg[0] != '-' || arg == "-") {
            given.targets.push_back(arg);
            continue;
        }
        if (arg == "--") {
            only_targets = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            CliRequest request;
            request.action = CliRequest::Action::help;
            return request;
        }
        if (arg == "--no-strings") {
            given.with_strings = false;
            continue;
        }
        if (arg == "--version" || arg == "-V") {
            CliRequest request;
            request.action = CliRequest::Action::version;
            return request;
        }
        // "--name VALUE" or "--name=VALUE".
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        std::optional<std::string>* slot = name == "--scanner"      ? &given.scanner
                                           : name == "--rules"      ? &given.rules
                                           : name == "--report-dir" ? &given.report_dir
                                           : name == "--config"     ? &given.config
                                                                    : nullptr;
        if (!slot) return usage_error("unknown option: " + arg);
        if (equals != std::string::npos) {
            *slot = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            *slot = args[++i];
        } else {
            return usage_error(name + " needs a value");
        }
    }

    CliRequest request;
    if (given.config) {
        ConfigRead file = ConfigStore::read(*given.config);
        if (!file.config) {
            return usage_error("the settings file can't be read: " + *given.config + " (" +
                               file.failure + ")");
        }
        request.config = std::move(*file.config);
        request.config_file = *given.config;
        for (const std::string& entry : file.refused)
            request.notices.push_back("the settings file's entry " + entry + " was left out");
    }
    request.with_strings = given.with_strings;
    ScanConfig& cfg = request.config;
    if (given.scanner) cfg.yr_path = *given.scanner;
    if (given.rules) cfg.yara_path = *given.rules;
    if (given.report_dir) cfg.output_dir = *given.report_dir;
    if (!given.targets.empty()) cfg.targets = std::move(given.targets);

    if (cfg.yr_path.empty()) return usage_error("no scanner: give --scanner PATH");
    if (cfg.yara_path.empty()) return usage_error("no rules: give --rules PATH");
    if (cfg.output_dir.empty()) return usage_error("no report folder: give --report-dir DIR");
    if (cfg.targets.empty()) return usage_error("no target: name at least one TARGET");
    return request;
}

}  // namespace qvr::cli
