#pragma once
// Pure path and line-separator rules, with the platform style as a parameter so that the
// Windows rules are tested on every platform; plus the few facts asked of the OS.

#include <string>
#include <string_view>

namespace qvr {

enum class PathStyle { posix, windows };

// The style of the platform this program was built for.
constexpr PathStyle native_path_style() {
#ifdef _WIN32
    return PathStyle::windows;
#else
    return PathStyle::posix;
#endif
}

// Normal form: (windows) every '/' becomes '\'; doubled separators inside the path,
// "." segments and a trailing separator are dropped; ".." segments are kept; a root
// ("/", "C:\", "\\server\share") keeps its meaning.
std::string normalize_path(std::string_view path, PathStyle style = native_path_style());

// What names a folder the same, by its text alone: `path` in normal form, and for windows
// also without a long-path prefix ("\\?\C:\x" is "C:\x") and with its letters upper-cased
// as Windows' file systems compare names (ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic; other letters as written). Equal keys: the same folder; links and mounted
// drives are not looked up.
std::string folder_key(std::string_view path, PathStyle style = native_path_style());

// Whether `a` and `b` name the same folder by folder_key.
bool same_folder(std::string_view a, std::string_view b, PathStyle style = native_path_style());

// `path` as a program's command-line operand: a path that begins with '-' (always a
// relative one) gets the current-folder prefix, "./-x" (windows ".\-x"), which names the
// same file and can't be taken for an option. Any other path is returned unchanged.
std::string operand_path(std::string_view path, PathStyle style = native_path_style());

// `folder` joined with `name` by the style's separator (no doubled separator).
std::string join_path(std::string_view folder, std::string_view name,
                      PathStyle style = native_path_style());

// "\n" for posix, "\r\n" for windows.
std::string_view line_separator(PathStyle style = native_path_style());

// Replaces every "\n" of `text` by the style's line separator.
std::string to_platform_newlines(std::string_view text, PathStyle style = native_path_style());

// Directory of the running executable, asked of the operating system (UTF-8).
std::string app_base_path();

// The user's home folder (UTF-8).
std::string home_dir();

}  // namespace qvr
