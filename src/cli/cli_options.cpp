/*
 * Turns the command line's arguments into one CliRequest, in two stages. The first walks the
 * arguments and only collects what was given; the second reads the settings file, if one was
 * named, lays the collected choices over it and checks that nothing required is still empty.
 * Because of this split, --config may stand before or after the options that override it. Nothing
 * is printed here: bad usage comes back as a request whose action is usage_error, with the reason
 * in its error text, and help and version come back as actions too.
 */
#include "cli/cli_options.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "scan/rescan_report.h"
#include "settings/config_store.h"

namespace qvr::cli {
namespace {

// What the command line said, before any settings file is looked at. An empty optional means the
// option was not given, which differs from one given with an empty value; for the plain lists,
// empty means not given.
struct Given {
    std::optional<std::string> scanner, rules, report_dir, config, rescan;
    std::vector<std::string> targets;
    bool with_strings = true;
    std::optional<std::string> skip_larger, timeout, threads, cpu_limit;
    std::vector<std::string> exclusions;
    std::vector<ExternalVariable> defines;
    std::optional<std::vector<std::string>> disabled_warnings;
    bool path_as_namespace = false, ignore_invalid_rules = false, relaxed_re_syntax = false;
};

// A whole number as yr reads one (digits only); nothing and `error` set otherwise.
template <class T>
bool take_number(const std::optional<std::string>& text, const char* option,
                 std::optional<T>& field, std::string& error) {
    // Not given: the field keeps what the settings file put there.
    if (!text) return true;
    std::uint64_t value = 0;
    const char* end = text->data() + text->size();
    // from_chars accepts no leading space or sign for an unsigned type and stops at the first
    // character that is no digit, so "10MB" parses as 10 with p short of end and is refused. The
    // value is read at 64 bits and compared with T's maximum before the cast; otherwise 300 would
    // become 44 in an 8-bit field.
    const auto [p, ec] = std::from_chars(text->data(), end, value);
    if (text->empty() || ec != std::errc() || p != end || value > std::numeric_limits<T>::max()) {
        error = std::string(option) + " takes a whole number, not '" + *text + "'";
        return false;
    }
    field = static_cast<T>(value);
    return true;
}

// The warning codes of --disable-warnings=ID,...; "all" when none are named.
std::vector<std::string> warning_codes(std::string_view list) {
    std::vector<std::string> codes;
    std::size_t at = 0;
    // The bound is inclusive so that the last piece, which no comma follows, goes through the same
    // steps. For "a,b" (size 3), at is 0, then 2, then 4, which ends the loop after two codes.
    while (at <= list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string_view::npos) end = list.size();
        codes.emplace_back(list.substr(at, end - at));
        at = end + 1;
    }
    return codes;
}

// The options given on the command line laid over those of the settings file: a value
// given wins, a list given replaces the file's, a switch given turns the option on.
bool lay_options(const Given& given, ScanOptions& options, std::string& error) {
    // An empty list leaves the file's in place, so the command line can replace the file's
    // exclusions or defines but not clear them.
    if (!given.exclusions.empty()) options.exclusions = given.exclusions;
    if (!given.defines.empty()) options.defines = given.defines;
    if (given.disabled_warnings) options.disabled_warnings = *given.disabled_warnings;
    // Switches are joined with or: one that the settings file turns on can't be turned off from
    // the command line.
    options.path_as_namespace = options.path_as_namespace || given.path_as_namespace;
    options.ignore_invalid_rules = options.ignore_invalid_rules || given.ignore_invalid_rules;
    options.relaxed_re_syntax = options.relaxed_re_syntax || given.relaxed_re_syntax;
    // Stops at the first number that is refused, so error names that one. Options may be partly
    // changed by then; the caller drops the whole request in that case.
    return take_number(given.skip_larger, "--skip-larger", options.skip_larger, error) &&
           take_number(given.timeout, "--timeout", options.timeout_seconds, error) &&
           take_number(given.threads, "--threads", options.threads, error) &&
           take_number(given.cpu_limit, "--cpu-limit", options.cpu_limit, error);
}

// Starts from a fresh request, so nothing of a half-filled one reaches the caller along with the
// error.
CliRequest usage_error(std::string reason) {
    CliRequest request;
    request.action = CliRequest::Action::usage_error;
    request.error = std::move(reason);
    return request;
}

}  // namespace

// Has no newline at its end; help_text adds its own.
std::string usage_line() {
    return "Usage: qvr-scan [--config FILE] [--no-strings] [OPTIONS] --scanner PATH --rules PATH "
           "--report-dir DIR TARGET...";
}

// The option names, the defaults and what overrides what are spelled out here by hand, so a change
// in parse_arguments or lay_options needs its counterpart in this text.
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
           "\n"
           "Scan options, named as yr names them (a --config file's options lie under them;\n"
           "a value or list given here replaces the file's, a switch turns its option on):\n"
           "  --exclude GLOB     leave out files whose path below the target, full path or\n"
           "                     name matches GLOB (*, ?, [a-z], ** for any folders; case\n"
           "                     does not count on Windows); repeatable. Excluded files are\n"
           "                     not scanned and are counted apart (\"Files Excluded\")\n"
           "  --skip-larger BYTES   skip files larger than BYTES (counted apart)\n"
           "  --timeout SECONDS  the time budget of each target's scan; a target whose budget\n"
           "                     runs out is cut short and the run is INCOMPLETE\n"
           "  --threads N        scan with N threads (1 to 255)\n"
           "  --cpu-limit PERCENT   keep the scan to PERCENT of the CPU (1 to 99; yr 1.18.0)\n"
           "  --path-as-namespace   each rule file's rules in a namespace named by its path,\n"
           "                     so two files may define the same rule name\n"
           "  -d, --define VAR=VALUE   define an external variable, VALUE in JSON: a quoted\n"
           "                     text, a number, true or false; once for the whole run, so\n"
           "                     it can't hold each file's name; repeatable\n"
           "  --ignore-invalid-rules   skip rules that don't compile, naming them, and scan\n"
           "                     with the rest (yr 1.20.0)\n"
           "  --disable-warnings[=ID,...]   silence the rule warnings named, or all of them\n"
           "  --relaxed-re-syntax   read regular expressions as YARA does, more leniently\n"
           "An option the scanner's version does not have is refused before the scan.\n"
           "  --rescan REPORT.json   scan exactly the files of that run's hits again, with\n"
           "                     the rules given now, as a new run with its own reports\n"
           "                     (no TARGET then)\n"
           "\n"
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

// Expects the arguments without the program's name, since the first element is treated like the
// rest. The first problem met ends the parsing and is the one reported.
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
        // An empty argument and a lone "-" count as targets. After "--" everything does, and
        // nothing sets only_targets back.
        if (only_targets || arg.empty() || arg[0] != '-' || arg == "-") {
            given.targets.push_back(arg);
            continue;
        }
        if (arg == "--") {
            only_targets = true;
            continue;
        }
        // Returns at once, so what follows is not examined: "--help --bogus" gives the help,
        // "--bogus --help" a usage error. After an option that takes a value, "--help" is that
        // value and never gets here.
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
        // In "-dVAR=1" the equals sign belongs to the definition, so cutting the name there would
        // give "-dVAR". Whatever begins with a single dash and d is therefore read as a define.
        const bool short_define = arg.starts_with("-d") && !arg.starts_with("--");
        // Without an equals sign the position is npos, and substr then yields the whole argument.
        const std::string name = short_define ? "-d" : arg.substr(0, equals);
        // Switches, which take no value (--disable-warnings only after '=').
        bool* switch_slot = name == "--path-as-namespace"      ? &given.path_as_namespace
                            : name == "--ignore-invalid-rules" ? &given.ignore_invalid_rules
                            : name == "--relaxed-re-syntax"    ? &given.relaxed_re_syntax
                                                               : nullptr;
        if (switch_slot) {
            // "--path-as-namespace=false" is refused, as it would otherwise turn the option on.
            if (equals != std::string::npos) return usage_error(name + " takes no value");
            *switch_slot = true;
            continue;
        }
        if (name == "--disable-warnings") {
            // Never takes the next argument as its list: in "--disable-warnings samples" the word
            // samples is a target. Given twice, the later list replaces the earlier.
            given.disabled_warnings = equals == std::string::npos
                                          ? std::vector<std::string>{"all"}
                                          : warning_codes(std::string_view(arg).substr(equals + 1));
            continue;
        }
        // Points at the field to fill, or is null both for an unknown option and for the
        // repeatable ones, which the next line tells apart. A single-valued option given twice
        // keeps its last value.
        std::optional<std::string>* slot = name == "--scanner"       ? &given.scanner
                                           : name == "--rules"       ? &given.rules
                                           : name == "--report-dir"  ? &given.report_dir
                                           : name == "--config"      ? &given.config
                                           : name == "--rescan"      ? &given.rescan
                                           : name == "--skip-larger" ? &given.skip_larger
                                           : name == "--timeout"     ? &given.timeout
                                           : name == "--threads"     ? &given.threads
                                           : name == "--cpu-limit"   ? &given.cpu_limit
                                                                     : nullptr;
        const bool repeated = name == "--exclude" || name == "--define" || name == "-d";
        if (!slot && !repeated) return usage_error("unknown option: " + arg);
        std::string value;
        // Cuts at the first equals sign only, so "--define=size=5" has the value "size=5".
        // "--rules=" counts as given, with an empty value.
        if (equals != std::string::npos && name != "-d") {
            value = arg.substr(equals + 1);
        } else if (name == "-d" && arg.size() > 2) {
            value = arg.substr(2);  // -dVAR=VALUE
        } else if (i + 1 < args.size()) {
            // Takes the next argument whatever it looks like, even one that begins with a dash,
            // and steps i past it so that it is not parsed again as an option or target.
            value = args[++i];
        } else {
            return usage_error(name + " needs a value");
        }
        if (slot) {
            *slot = std::move(value);
        } else if (name == "--exclude") {
            given.exclusions.push_back(std::move(value));
        } else {
            std::string error;
            std::optional<ExternalVariable> variable = parse_define(value, error);
            // Parsed here rather than in the second stage, so a malformed definition is reported
            // before the settings file is opened.
            if (!variable) return usage_error(error);
            given.defines.push_back(std::move(*variable));
        }
    }

    CliRequest request;
    // The file's configuration becomes the base that everything below changes, so it has to be
    // read before any given choice is applied.
    if (given.config) {
        ConfigRead file = ConfigStore::read(*given.config);
        if (!file.config) {
            return usage_error("the settings file can't be read: " + *given.config + " (" +
                               file.failure + ")");
        }
        request.config = std::move(*file.config);
        request.config_file = *given.config;
        // Entries the store refused don't stop the run; each becomes a notice for the caller to
        // show.
        for (const std::string& entry : file.refused)
            request.notices.push_back("the settings file's entry " + entry + " was left out");
    }
    request.with_strings = given.with_strings;
    ScanConfig& cfg = request.config;
    // Tests whether the option was given, not whether it has text: "--scanner=" blanks the file's
    // scanner and then fails the check for a missing one below.
    if (given.scanner) cfg.yr_path = *given.scanner;
    if (given.rules) cfg.yara_path = *given.rules;
    if (given.report_dir) cfg.output_dir = *given.report_dir;
    if (given.rescan) {
        // Checked before the report is opened. Targets in the settings file are no conflict; the
        // report's files replace them.
        if (!given.targets.empty())
            return usage_error("--rescan scans the files of the report's hits: give no TARGET");
        RescanFiles hits = hit_files_of_report(*given.rescan);
        if (!hits.problem.empty())
            return usage_error("the report can't be re-scanned: " + *given.rescan + " (" +
                               hits.problem + ")");
        // Told apart from a report that can't be read. Going on with an empty list would end in
        // the request to name a TARGET, which --rescan does not allow.
        if (hits.files.empty())
            return usage_error("the report has no hits to re-scan: " + *given.rescan);
        // Has to come before the list is moved into cfg, since it counts the files.
        request.notices.push_back("re-scanning the " + std::to_string(hits.files.size()) +
                                  " files of the hits in " + *given.rescan);
        cfg.targets = std::move(hits.files);
    }
    // Only when some were given, so that the settings file's targets, or those of --rescan, stay
    // otherwise. The list is moved out of given, which is fine because lay_options does not read
    // it.
    if (!given.targets.empty()) cfg.targets = std::move(given.targets);
    if (std::string error; !lay_options(given, cfg.options, error)) return usage_error(error);

    // These come after the merge because each choice may come from the command line or the
    // settings file. Only emptiness is tested here, not whether the paths exist, and the first one
    // missing is reported.
    if (cfg.yr_path.empty()) return usage_error("no scanner: give --scanner PATH");
    if (cfg.yara_path.empty()) return usage_error("no rules: give --rules PATH");
    if (cfg.output_dir.empty()) return usage_error("no report folder: give --report-dir DIR");
    if (cfg.targets.empty()) return usage_error("no target: name at least one TARGET");
    // The action was not touched on this path, so it is still the one a new CliRequest starts
    // with.
    return request;
}

}  // namespace qvr::cli
