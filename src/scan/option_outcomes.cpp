/*
 * Recognises two kinds of line in the scanner's text output and builds the lines that report files
 * counted apart. time_budget_line keeps no state: it matches a fixed head and tail and hands the
 * quoted path between them to debug_unquoted. SkippedRulesReader does keep state, so lines must
 * reach add in the order they were printed, or items lose their heading. The two line builders
 * differ on zeros: apart_lines drops a zero count, while option_header_lines goes by whether the
 * option is set.
 */
#include "scan/option_outcomes.h"

#include "base/utf8.h"

namespace qvr {

namespace {

// Rust's {:?} of a path read back: the text between the quotes, its escapes undone. Nothing
// when `quoted` is no such text.
std::optional<std::string> debug_unquoted(std::string_view quoted) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
    std::string out;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        char c = quoted[i];
        if (c == '"') return std::nullopt;  // an unescaped quote: not one {:?}
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i + 1 >= quoted.size()) return std::nullopt;  // the escape took the last quote
        c = quoted[i];
        switch (c) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case '0':
                out += '\0';
                break;
            case '\\':
            case '"':
            case '\'':
                out += c;
                break;
            case 'u': {
                const std::size_t close = quoted.find('}', i);
                if (i + 1 >= quoted.size() || quoted[i + 1] != '{' ||
                    close == std::string_view::npos)
                    return std::nullopt;
                const std::string hex(quoted.substr(i + 2, close - i - 2));
                char32_t cp = 0;
                for (char h : hex) {
                    const int d = h >= '0' && h <= '9'   ? h - '0'
                                  : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                  : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                         : -1;
                    if (d < 0) return std::nullopt;
                    cp = cp * 16 + static_cast<char32_t>(d);
                }
                append_utf8(out, cp);
                // Leaves i on the closing brace, so the loop's own ++i steps past the escape.
                i = close;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

std::string dotted(std::string_view label, std::uint64_t n) {
    std::string line(label);
    // The label must be at most 25 characters, as the unsigned subtraction would wrap for a longer
    // one. "Excluded" (8) gets 17 dots and "Too Large" (9) gets 16, so the counts line up.
    line.append(25 - label.size(), '.');
    return line + ' ' + group_digits(n);
}

}  // namespace

std::optional<std::string> time_budget_line(std::string_view line) {
    // An empty string means the budget ran out on no known file, which callers must tell apart
    // from nullopt, another line altogether.
    if (line == "error: timeout") return std::string();
    constexpr std::string_view kHead = "error: scanning ";
    constexpr std::string_view kTail = ": timeout";
    // No text can match both with head and tail overlapping, so the length computed below can't
    // wrap.
    if (!line.starts_with(kHead) || !line.ends_with(kTail)) return std::nullopt;
    return debug_unquoted(line.substr(kHead.size(), line.size() - kHead.size() - kTail.size()));
}

bool SkippedRulesReader::add(std::string_view line) {
    if (line == "note: the following rules were ignored:") {
        in_list_ = true;
        return true;
    }
    if (!in_list_) return false;
    // The first line that is not an item closes the list and is reported as not part of it; the
    // rules gathered so far stay.
    if (!line.starts_with("  - ")) {
        in_list_ = false;
        return false;
    }
    const std::string_view entry = line.substr(4);
    // Splits at the first ": " only, since a reason can hold more: "a: error: bad" gives rule "a"
    // and reason "error: bad".
    const std::size_t colon = entry.find(": ");
    if (colon == std::string_view::npos) {
        rules_.push_back({std::string(entry), {}});
    } else {
        rules_.push_back(
            {std::string(entry.substr(0, colon)), std::string(entry.substr(colon + 2))});
    }
    return true;
}

std::vector<std::string> apart_lines(std::uint64_t excluded, std::uint64_t skipped) {
    std::vector<std::string> lines;
    if (excluded > 0) lines.push_back(dotted("Excluded", excluded));
    if (skipped > 0) lines.push_back(dotted("Too Large", skipped));
    return lines;
}

ReportHeaderLines option_header_lines(const ScanOptions& options, std::uint64_t excluded,
                                      std::uint64_t skipped) {
    ReportHeaderLines lines;
    // Shown even for a count of 0, so the report tells that exclusions were set and matched
    // nothing.
    if (!options.exclusions.empty()) lines.emplace_back("Files Excluded", group_digits(excluded));
    if (options.skip_larger)
        lines.emplace_back("Files Skipped", group_digits(skipped) + " (too large)");
    for (auto& line : options_in_words(options)) lines.push_back(std::move(line));
    return lines;
}

}  // namespace qvr
