/*
 * Builds argument vectors for the scanner from paths and options, running nothing itself.
 * compile_command and scan_command put the option groups first and the operands after them. The
 * compile options go to whichever command compiles the rules: the compile step, or the scan when
 * it has no compiled file.
 */
#include "scan/scanner_command.h"

#include <algorithm>

namespace qvr {

namespace {

// Where the scanner would cut a namespace off `operand`; npos when it would not.
std::size_t namespace_split(std::string_view operand, PathStyle style) {
    // Only the first colon counts: on Windows "C:\a:b" has it at 1 and is not split, while
    // "rules:x" gives 5.
    const std::size_t colon = operand.find(':');
    if (colon == std::string_view::npos) return colon;
    if (style == PathStyle::windows && colon == 1) return std::string_view::npos;  // a drive
    return colon;
}

}  // namespace

// The prefix goes on after operand_path has done its work, so "default:" stands at the very front.
// "/r/a:b.yar" becomes "default:/r/a:b.yar": the first colon is now the added one, and the path
// after it stays whole.
std::string rules_operand(std::string_view rules_path, PathStyle style) {
    std::string operand = operand_path(rules_path, style);
    if (namespace_split(operand, style) != std::string::npos) operand.insert(0, "default:");
    return operand;
}

bool can_name_compiled_rules(std::string_view path, PathStyle style) {
    const std::size_t colon = path.find(':');
    if (colon == std::string_view::npos) return true;
    // Stricter than namespace_split: a second colon after the drive, as in "C:\a:b", is refused
    // too.
    return style == PathStyle::windows && colon == 1 &&
           path.find(':', colon + 1) == std::string_view::npos;
}

std::vector<std::string> compile_option_arguments(const ScanOptions& options) {
    std::vector<std::string> args;
    if (options.path_as_namespace) args.emplace_back("--path-as-namespace");
    // One argument each, joined by '=': a value can't be read as an option of its own.
    for (const ExternalVariable& v : options.defines)
        args.push_back("--define=" + v.name + "=" + define_json_value(v));
    if (options.ignore_invalid_rules) args.emplace_back("--ignore-invalid-rules");
    if (!options.disabled_warnings.empty()) {
        // "all" anywhere in the list wins over the codes beside it and gives the bare option.
        // Otherwise the codes "a" and "b" give "--disable-warnings=a,b".
        const bool all =
            std::find(options.disabled_warnings.begin(), options.disabled_warnings.end(), "all") !=
            options.disabled_warnings.end();
        std::string arg = "--disable-warnings";
        if (!all) {
            for (std::size_t i = 0; i < options.disabled_warnings.size(); ++i)
                arg += (i ? "," : "=") + options.disabled_warnings[i];
        }
        args.push_back(std::move(arg));
    }
    if (options.relaxed_re_syntax) args.emplace_back("--relaxed-re-syntax");
    return args;
}

std::vector<std::string> scan_option_arguments(const ScanOptions& options) {
    std::vector<std::string> args;
    // Presence decides, not the value: an option that is set is passed on even if it holds 0.
    if (options.skip_larger)
        args.push_back("--skip-larger=" + std::to_string(*options.skip_larger));
    if (options.timeout_seconds)
        args.push_back("--timeout=" + std::to_string(*options.timeout_seconds));
    if (options.threads) args.push_back("--threads=" + std::to_string(*options.threads));
    if (options.cpu_limit) args.push_back("--cpu-limit=" + std::to_string(*options.cpu_limit));
    return args;
}

std::vector<std::string> compile_command(std::string_view yr_path, std::string_view rules_path,
                                         std::string_view compiled_path, PathStyle style,
                                         const ScanOptions& options) {
    std::vector<std::string> argv{normalize_path(yr_path, style), "compile"};
    for (std::string& arg : compile_option_arguments(options)) argv.push_back(std::move(arg));
    argv.push_back(rules_operand(rules_path, style));
    argv.emplace_back("--output");
    argv.push_back(operand_path(compiled_path, style));
    return argv;
}

std::vector<std::string> scan_command(std::string_view yr_path, std::string_view rules_path,
                                      std::string_view compiled_path, const ScanTarget& target,
                                      PathStyle style, const ScanOptions& options) {
    std::vector<std::string> argv{normalize_path(yr_path, style), "scan"};
    for (std::string& arg : scan_option_arguments(options)) argv.push_back(std::move(arg));
    argv.insert(argv.end(), target.output.begin(), target.output.end());
    // An empty compiled_path means the scan compiles the rules itself. With a compiled file the
    // compile options are left out, having had their effect when it was made. The operand chosen
    // below tests the same condition, and the two must agree.
    if (compiled_path.empty()) {
        for (std::string& arg : compile_option_arguments(options)) argv.push_back(std::move(arg));
    } else {
        argv.emplace_back("--compiled-rules");
    }
    // A list wins over a folder when both are set; with neither, the target is passed as a single
    // file.
    if (target.list) {
        argv.emplace_back("--scan-list");
    } else if (target.folder) {
        argv.emplace_back("--recursive");
    }
    // The compiled path gets no "default:" prefix, since a namespace is refused there;
    // can_name_compiled_rules tells beforehand whether a path will do.
    argv.push_back(compiled_path.empty() ? rules_operand(rules_path, style)
                                         : operand_path(compiled_path, style));
    argv.push_back(operand_path(target.path, style));
    return argv;
}

}  // namespace qvr
