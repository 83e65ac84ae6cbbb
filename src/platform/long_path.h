#pragma once
// Paths the Windows file API takes past its 260-character limit (MAX_PATH). The manifest's
// longPathAware lifts that limit only where the machine's LongPathsEnabled policy is on; a
// path in the "\\?\" form works everywhere. The rule is pure, with the style as a parameter,
// so it is tested on every platform; the Windows backend applies it to full paths.

#include <string>
#include <string_view>

#include "platform/paths.h"

namespace qvr {

// From this many UTF-16 units on, a path gets the long form: CreateDirectoryW's limit
// (MAX_PATH less room for an 8.3 file name) is the lowest of the API's limits.
inline constexpr std::size_t LONG_PATH_FROM = 248;

// `path` (UTF-8) as the file API takes it whatever its length:
// - windows style, a full path of LONG_PATH_FROM UTF-16 units or more: "C:\x" becomes
//   "\\?\C:\x" and "\\server\share\x" becomes "\\?\UNC\server\share\x", normalized first as
//   the API would have done, since that form is taken literally: '/' becomes '\', doubled
//   separators and "." segments go, ".." takes the segment before it away (never the root),
//   a segment's one trailing '.' and the last segment's trailing dots and spaces go;
// - anything else as it is: a shorter path, one already in a device form ("\\?\", "\\.\",
//   "\??\"), a relative or drive-relative one (made full by the caller first), and every
//   posix path.
std::string long_path_form(std::string_view path, PathStyle style = native_path_style());

}  // namespace qvr
