#pragma once
// The user's Desktop folder, asked of the system.

#include <string>

namespace qvr {

// The user's Desktop folder (UTF-8): on Windows the Desktop known folder, wherever it was
// moved (OneDrive's folder backup moves it); elsewhere, and when Windows can't say, the home
// folder's "Desktop".
std::string desktop_dir();

}  // namespace qvr
