/*
 * Builds the scanner's argument lists, one string per argument, from paths given as the user wrote
 * them. The program path is normalized, while the operands also pass through operand_path. Colons
 * need care because the scanner may take what stands before one as a namespace.
 */
#include "scan/scanner_command.h"

namespace qvr {

namespace {

// Where the scanner would cut a namespace off `operand`; npos when it would not.
std::size_t namespace_split(std::string_view operand, PathStyle style) {
    const std::size_t colon = operand.find(':');
    if (colon == std::string_view::npos) return colon;
    if (style == PathStyle::windows && colon == 1) return std::string_view::npos;  // a drive
    return colon;
}

}  // namespace

std::string rules_operand(std::string_view rules_path, PathStyle style) {
    std::string operand = operand_path(rules_path, style);
    // On posix "a:b.yar" becomes "default:a:b.yar": the scanner cuts at the first colon and is
    // left with the whole path. On Windows "C:\r.yar" stays as it is.
    if (namespace_split(operand, style) != std::string::npos) operand.insert(0, "default:");
    return operand;
}

bool can_name_compiled_rules(std::string_view path, PathStyle style) {
    const std::size_t colon = path.find(':');
    if (colon == std::string_view::npos) return true;
    // The drive's colon at index 1 is allowed once: "C:\r" passes, "C:\a:b" does not.
    return style == PathStyle::windows && colon == 1 &&
           path.find(':', colon + 1) == std::string_view::npos;
}

std::vector<std::string> compile_command(std::string_view yr_path, std::string_view rules_path,
                                         std::string_view compiled_path, PathStyle style) {
    return {normalize_path(yr_path, style), "compile", rules_operand(rules_path, style), "--output",
            operand_path(compiled_path, style)};
}

std::vector<std::string> scan_command(std::string_view yr_path, std::string_view rules_path,
                                      std::string_view compiled_path, const ScanTarget& target,
                                      PathStyle style) {
    std::vector<std::string> argv{normalize_path(yr_path, style), "scan"};
    if (!compiled_path.empty()) argv.emplace_back("--compiled-rules");
    if (target.folder) argv.emplace_back("--recursive");
    // The rules operand must come before the target, and only source rules may carry a namespace.
    argv.push_back(compiled_path.empty() ? rules_operand(rules_path, style)
                                         : operand_path(compiled_path, style));
    argv.push_back(operand_path(target.path, style));
    return argv;
}

}  // namespace qvr
