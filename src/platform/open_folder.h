#pragma once
// Shows a folder in the desktop's file manager.

#include <string>

namespace qvr {

// Windows: the shell's "open" action on the folder; macOS: `open <path>`; elsewhere
// `xdg-open <path>`. Started without a shell and not waited for; whether it worked is not
// looked at, and nothing is thrown. Leaves no zombie process behind.
void open_folder(const std::string& path);

}  // namespace qvr
