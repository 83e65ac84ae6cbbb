#pragma once
// Shows a folder in the desktop's file manager.

#include <chrono>
#include <string>

namespace qvr {

// How long an opener is watched for giving up (POSIX). xdg-open without a desktop or a
// handler ends with an error within a few tens of milliseconds; one that works ends with
// success as quickly or keeps running, and is then left to run.
inline constexpr std::chrono::milliseconds OPENER_WATCH{300};

// Windows: the shell's "open" action on the folder; macOS: `open <path>`; elsewhere
// `xdg-open <path>`. Started without a shell, watched for at most `watch` and not waited
// for beyond that; nothing is thrown, and no zombie process is left behind.
// Returns false when the opener could not be started or failed within `watch` (no file
// manager, no desktop), so the caller can tell the user where the folder is.
bool open_folder(const std::string& path, std::chrono::milliseconds watch = OPENER_WATCH);

}  // namespace qvr
