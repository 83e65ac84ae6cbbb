/*
 * Turns glob patterns into lists of compiled names and tests paths against them name by name.
 * ExclusionGlob::compile decodes and case-folds a pattern, splits it at its separators and
 * compiles each name into tokens; match_path puts a path through the same decoding and splitting,
 * so both sides compare in one form. Within a name Segment::matches does the work, and across
 * names a reachability table handles `**`. compile_exclusions builds a whole set or fails with the
 * first problem, and ExclusionSet::excludes asks its globs in turn.
 */
#include "scan/exclusion_glob.h"

#include <algorithm>

#include "base/utf8.h"
#include "scan/scan_options.h"

namespace qvr {

namespace {

bool is_separator(char32_t c, PathStyle style) {
    return c == U'/' || (style == PathStyle::windows && c == U'\\');
}

// Windows compares names without regard to case; the common letters are folded here
// without the C library, whose answer would hang on the locale.
char32_t fold(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    // Each of these capitals lies 32 below its small letter, as 0xC9 lies below 0xE9. 0xD7 is the
    // multiplication sign and 0x3A2 is unassigned, so both stay as they are.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
        c != 0x17F) {
        // Latin Extended-A pairs letters as upper, lower (odd offsets differ in a few runs).
        const bool odd_run = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (odd_run ? (c % 2 == 1) : (c % 2 == 0)) return c + 1;
    }
    return c;
}

// The code points of `text`, folded for Windows; nothing for invalid UTF-8.
std::optional<std::u32string> code_points(std::string_view text, PathStyle style) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = first_char_length(text.substr(at));
        if (length == 0) return std::nullopt;
        const auto lead = static_cast<unsigned char>(text[at]);
        // The mask drops the lead byte's length bits: for the two bytes C3 A9 it is 0xFF >> 3 =
        // 0x1F, which leaves 3, and the next byte gives (3 << 6) | 0x29 = 0xE9.
        char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
        out.push_back(style == PathStyle::windows ? fold(c) : c);
        at += length;
    }
    return out;
}

// The names of a path; a rooted path begins with one empty name, a UNC path ("\\srv") with
// two, so a pattern's root matches only a root. Separators doubled inside and one at the end
// are dropped.
std::vector<std::u32string> split(const std::u32string& path, PathStyle style) {
    // For example, /usr//lib/ gives an empty name, then `usr` and `lib`.
    std::vector<std::u32string> names;
    std::size_t at = 0;
    std::size_t leading = 0;
    while (at < path.size() && is_separator(path[at], style)) ++at, ++leading;
    if (leading >= 1) names.emplace_back();
    if (leading >= 2 && style == PathStyle::windows) names.emplace_back();
    while (at < path.size()) {
        std::size_t end = at;
        while (end < path.size() && !is_separator(path[end], style)) ++end;
        if (end > at) names.emplace_back(path.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

// "\\?\C:\x" is "C:\x" and "\\?\UNC\srv\x" is "\\srv\x": one file, whichever form named it.
std::string_view without_long_prefix(std::string_view path, std::string& scratch) {
    // Tested before the shorter prefix, which it also starts with. The result may view `scratch`,
    // so the caller keeps that alive as long as the result.
    if (path.starts_with("\\\\?\\UNC\\")) {
        scratch = "\\\\" + std::string(path.substr(8));
        return scratch;
    }
    if (path.starts_with("\\\\?\\")) return path.substr(4);
    return path;
}

}  // namespace

// One name of a pattern: either a globstar, which has no tokens, or a token list that must cover
// the whole name. With no tokens and no globstar it is a root, and matches only the empty name
// that split puts at the front of a rooted path.
struct ExclusionGlob::Segment {
    struct Range {
        char32_t low, high;
    };
    struct Token {
        enum class Kind { literal, any_one, any_run, set } kind;
        char32_t c = 0;
        bool negated = false;
        std::vector<Range> ranges;
    };
    bool globstar = false;
    std::vector<Token> tokens;

    static bool in_set(const Token& token, char32_t c) {
        const bool found = std::any_of(token.ranges.begin(), token.ranges.end(),
                                       [c](const Range& r) { return c >= r.low && c <= r.high; });
        // With `negated` the answer turns round: [!a-c] gives true for d and false for b.
        return found != token.negated;
    }

    static bool one(const Token& token, char32_t c) {
        switch (token.kind) {
            case Token::Kind::literal:
                return token.c == c;
            case Token::Kind::any_one:
                return true;
            case Token::Kind::set:
                return in_set(token, c);
            case Token::Kind::any_run:
                return false;
        }
        return false;
    }

    // '*' with one point to go back to: linear in the name for the usual patterns.
    bool matches(const std::u32string& name) const {
        // `star` is the last '*' met and `star_at` where the rest of the pattern is being tried.
        // For *.iso on a.b.iso, the '.' after a fits but b is not i, so the star takes one more
        // character and the rest is tried again, until .iso fits. Going back to an earlier '*'
        // could gain nothing, as the last one can take any characters too.
        std::size_t t = 0, n = 0;
        std::size_t star = std::u32string::npos, star_at = 0;
        while (n < name.size()) {
            if (t < tokens.size() && tokens[t].kind == Token::Kind::any_run) {
                star = t++;
                star_at = n;
            } else if (t < tokens.size() && one(tokens[t], name[n])) {
                ++t, ++n;
            } else if (star != std::u32string::npos) {
                t = star + 1;
                n = ++star_at;
            } else {
                return false;
            }
        }
        while (t < tokens.size() && tokens[t].kind == Token::Kind::any_run) ++t;
        // The name is used up here, so a token left over, other than the '*' just skipped, means
        // no match.
        return t == tokens.size();
    }

    bool only_stars() const {
        // A root has no tokens, and all_of is true of an empty list, so the emptiness test is what
        // keeps a root from counting as stars.
        return globstar ||
               (!tokens.empty() && std::all_of(tokens.begin(), tokens.end(), [](auto& x) {
                   return x.kind == Token::Kind::any_run;
               }));
    }
};

namespace {

using Segment = ExclusionGlob::Segment;
using Token = Segment::Token;

// One name of a pattern; nothing and `error` set when it is malformed.
std::optional<Segment> compile_segment(const std::u32string& name, std::string& error) {
    Segment segment;
    if (name == U"**") {
        segment.globstar = true;
        return segment;
    }
    // A name that is just `**` has returned already, so this catches a**, **b and ***.
    if (name.find(U"**") != std::u32string::npos) {
        error = "'**' must be a whole name between separators (as in **/cache/**)";
        return std::nullopt;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char32_t c = name[i];
        Token token{};
        if (c == U'*') {
            token.kind = Token::Kind::any_run;
        } else if (c == U'?') {
            token.kind = Token::Kind::any_one;
        } else if (c == U'[') {
            // The pattern was cut at its separators before this, so a set cannot hold one: [a/b]
            // arrives as [a and fails for want of a ']'.
            token.kind = Token::Kind::set;
            std::size_t j = i + 1;
            if (j < name.size() && (name[j] == U'!' || name[j] == U'^')) {
                token.negated = true;
                ++j;
            }
            // A ']' first in the set is one of its characters.
            const std::size_t first = j;
            while (j < name.size() && (name[j] != U']' || j == first)) {
                // On Windows the characters are folded already, so [A-Z] is kept as a to z and is
                // compared with folded names.
                char32_t low = name[j];
                char32_t high = low;
                // A '-' makes a range only when a character other than the closing ']' follows it:
                // [a-] is a set of a and '-'.
                if (j + 2 < name.size() && name[j + 1] == U'-' && name[j + 2] != U']') {
                    high = name[j + 2];
                    j += 2;
                }
                if (high < low) {
                    error = "a range in [...] runs backwards";
                    return std::nullopt;
                }
                token.ranges.push_back({low, high});
                ++j;
            }
            if (j >= name.size()) {
                error = "a '[' has no closing ']'";
                return std::nullopt;
            }
            i = j;
        } else {
            token.kind = Token::Kind::literal;
            token.c = c;
        }
        segment.tokens.push_back(std::move(token));
    }
    return segment;
}

}  // namespace

std::optional<ExclusionGlob> ExclusionGlob::compile(std::string_view pattern, PathStyle style,
                                                    std::string& error) {
    if (pattern.empty()) {
        error = "the pattern is empty";
        return std::nullopt;
    }
    // The length is given because the list starts with a NUL, which would otherwise end it at
    // once.
    if (pattern.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) {
        error = "a pattern holds no line break nor NUL";
        return std::nullopt;
    }
    const std::optional<std::u32string> points = code_points(pattern, style);
    if (!points) {
        error = "the pattern is not valid UTF-8";
        return std::nullopt;
    }
    ExclusionGlob glob;
    glob.pattern_ = std::string(pattern);
    glob.style_ = style;
    glob.name_only_ = std::none_of(points->begin(), points->end(),
                                   [style](char32_t c) { return is_separator(c, style); });
    for (const std::u32string& name : split(*points, style)) {
        if (name.empty()) {
            glob.segments_.push_back(std::make_shared<Segment>());  // a root
            continue;
        }
        std::optional<Segment> segment = compile_segment(name, error);
        if (!segment) return std::nullopt;
        glob.segments_.push_back(std::make_shared<Segment>(std::move(*segment)));
    }
    return glob;
}

bool ExclusionGlob::match_path(std::string_view path) const {
    const std::optional<std::u32string> points = code_points(path, style_);
    if (!points) return false;  // no pattern names an ill-formed name
    const std::vector<std::u32string> names = split(*points, style_);
    const std::size_t p_count = segments_.size();
    const std::size_t n_count = names.size();
    // reach[p][n]: the first p names of the pattern match the first n names of the path.
    std::vector<char> reach((p_count + 1) * (n_count + 1), 0);
    auto at = [&](std::size_t p, std::size_t n) -> char& { return reach[p * (n_count + 1) + n]; };
    at(0, 0) = 1;
    for (std::size_t p = 0; p < p_count; ++p) {
        const Segment& segment = *segments_[p];
        for (std::size_t n = 0; n <= n_count; ++n) {
            if (!at(p, n)) continue;
            if (segment.globstar) {
                // Starts at m = n because `**` may stand for no name at all.
                for (std::size_t m = n; m <= n_count; ++m) at(p + 1, m) = 1;
                break;  // every later n is reached already
            }
            if (n < n_count && segment.matches(names[n])) at(p + 1, n + 1) = 1;
        }
    }
    return at(p_count, n_count) != 0;
}

bool ExclusionGlob::matches(std::string_view relative, std::string_view full) const {
    if (match_path(relative)) return true;
    std::string scratch;
    if (style_ == PathStyle::windows) full = without_long_prefix(full, scratch);
    if (match_path(full)) return true;
    // A pattern with no separator has one segment, so *.iso misses sub/x.iso above and needs the
    // name by itself.
    if (!name_only_) return false;
    // The name: what follows the last separator.
    std::size_t cut = full.size();
    while (cut > 0 &&
           !(full[cut - 1] == '/' || (style_ == PathStyle::windows && full[cut - 1] == '\\')))
        --cut;
    // Only the name is decoded this time, so ill-formed UTF-8 in a folder above it does not stop a
    // match.
    return match_path(full.substr(cut));
}

bool ExclusionGlob::matches_everything() const {
    return std::all_of(segments_.begin(), segments_.end(),
                       [](const auto& segment) { return segment->only_stars(); });
}

bool ExclusionSet::excludes(std::string_view relative, std::string_view full) const {
    return std::any_of(globs.begin(), globs.end(),
                       [&](const ExclusionGlob& glob) { return glob.matches(relative, full); });
}

std::optional<ExclusionSet> compile_exclusions(const std::vector<std::string>& patterns,
                                               PathStyle style, std::string& error) {
    if (patterns.size() > MAX_EXCLUSIONS) {
        error = "more than " + std::to_string(MAX_EXCLUSIONS) + " exclusion patterns";
        return std::nullopt;
    }
    ExclusionSet set;
    set.globs.reserve(patterns.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        std::string why;
        std::optional<ExclusionGlob> glob = ExclusionGlob::compile(patterns[i], style, why);
        if (!glob) {
            // Numbered from 1 by place in `patterns`; blank lines that exclusion_lines dropped are
            // not counted.
            error = "exclusion " + std::to_string(i + 1) + " (" + patterns[i] + "): " + why;
            return std::nullopt;
        }
        if (glob->matches_everything()) {
            error = "exclusion " + std::to_string(i + 1) + " (" + patterns[i] +
                    ") leaves out every file: nothing would be scanned";
            return std::nullopt;
        }
        set.globs.push_back(std::move(*glob));
    }
    return set;
}

// Turns the sense round: a list that compiles gives nothing, and the compiled set is thrown away.
std::optional<std::string> exclusions_problem(const std::vector<std::string>& patterns,
                                              PathStyle style) {
    std::string error;
    if (compile_exclusions(patterns, style, error)) return std::nullopt;
    return error;
}

std::vector<std::string> exclusion_lines(std::string_view text) {
    std::vector<std::string> lines;
    // CR counts as white space here, which is how the CR of a CR LF goes.
    constexpr std::string_view kSpace = " \t\r\v\f";
    std::size_t at = 0;
    // Ends after the last line, when `end` is text.size() and `at` becomes one past it. Text that
    // ends in a line feed gives one more line, empty and so dropped.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        const std::size_t first = line.find_first_not_of(kSpace);
        if (first != std::string_view::npos)
            lines.emplace_back(line.substr(first, line.find_last_not_of(kSpace) - first + 1));
        at = end + 1;
    }
    return lines;
}

}  // namespace qvr
