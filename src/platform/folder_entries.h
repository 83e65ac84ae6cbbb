#pragma once
// The names in a folder, asked of the system directly: on Windows through the long path
// form, since the C runtime's listing under mingw stops at 260 characters.

#include <optional>
#include <string>
#include <vector>

namespace qvr {

// The names of the entries in `folder` (UTF-8; "" is the current folder), "." and ".."
// left out, in no particular order; nothing when it can't be listed.
std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder);

}  // namespace qvr
