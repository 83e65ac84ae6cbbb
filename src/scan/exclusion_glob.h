#pragma once
// Exclusion patterns: globs a file is left out of a scan by. A pattern is matched against the
// file's path relative to the target, against its full path (so "C:\Windows\WinSxS\**" and
// "**/dist-packages/**" work whatever the target), and, when it holds no separator, against
// its name ("*.iso"). On Windows '\' and '/' both separate and letters match whatever their
// case; elsewhere only '/' separates and case counts. Pure: the path style is a parameter.
//
// Syntax: '*' any run of characters within one name, '?' one character, "[abc]", "[a-z]",
// "[!a-z]" (or "[^a-z]") one character of (or not of) a set, "**" as a whole name any number
// of folders. No escapes: '\' is a separator on Windows and a plain character elsewhere.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace qvr {

class ExclusionGlob {
  public:
    // The pattern compiled, or nothing with `error` saying what is wrong with it.
    static std::optional<ExclusionGlob> compile(std::string_view pattern, PathStyle style,
                                                std::string& error);

    // Whether the file at `relative` below the target (its full path `full`) is left out.
    bool matches(std::string_view relative, std::string_view full) const;

    // Whether the pattern leaves out every file ("*", "**", "**/*").
    bool matches_everything() const;

    const std::string& pattern() const { return pattern_; }

    struct Segment;  // one name of the pattern

  private:
    bool match_path(std::string_view path) const;

    std::string pattern_;
    PathStyle style_ = PathStyle::posix;
    std::vector<std::shared_ptr<const Segment>> segments_;
    bool name_only_ = false;  // no separator in it: also matched against the name
};

// Every non-blank line of `patterns` compiled, or the first problem ("line 3: ...").
struct ExclusionSet {
    std::vector<ExclusionGlob> globs;
    bool excludes(std::string_view relative, std::string_view full) const;
    bool empty() const { return globs.empty(); }
};
std::optional<ExclusionSet> compile_exclusions(const std::vector<std::string>& patterns,
                                               PathStyle style, std::string& error);

// The problem of an exclusion list, or nothing: a malformed pattern, one that leaves out
// every file, more than MAX_EXCLUSIONS patterns.
std::optional<std::string> exclusions_problem(const std::vector<std::string>& patterns,
                                              PathStyle style);

// Patterns one per line (CR LF or LF), white space at both ends and blank lines dropped.
std::vector<std::string> exclusion_lines(std::string_view text);

}  // namespace qvr
