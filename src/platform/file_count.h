#pragma once
// Counts the files a scan of a path takes in, by the scanner's own walk rules, so the number
// of files scanned can be told although the scanner prints nothing for a clean file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/folder_entries.h"

namespace qvr {

// The scanner's depth limit for a recursive scan: folders this many levels below the target
// are still entered.
inline constexpr std::size_t SCANNER_MAX_DEPTH = 1000;

struct FileCount {
    std::uint64_t files = 0;     // the files the scan takes in
    std::uint64_t excluded = 0;  // the files `judge` left out
    std::uint64_t skipped = 0;   // the files `judge` found too large
    bool finished = false;       // false when `cancelled` cut the walk short
};

// What becomes of one file of the walk: scanned, left out by an exclusion, too large, or
// not counted at all (a file of ours, such as the list the walk writes).
enum class FileVerdict { counted, excluded, skipped, ignored };

// Asked of each regular file the walk meets: its path (as the walk joins it onto the
// target) and its path below the target, in the system's separators.
using FileJudge = std::function<FileVerdict(const std::string& path, const std::string& relative)>;

// The regular files a scan of `path` takes in: 1 for a file, 0 for a missing path or one that
// is neither file nor folder; for a folder, the regular files in it and in the folders below
// it down to `max_depth` levels (0: its own files only). Symbolic links inside the folder are
// never followed nor counted (on Windows junctions too), and a folder that can't be read is
// passed over, as the scanner does. A folder met a second time (through a link the system
// shows as a folder, or a mount of itself) is not entered again: a loop ends. `path` may be
// in any form the system takes, "\\?\" included. `cancelled` is asked between entries; once
// it says true the walk ends at once. With a `judge`, each file is counted where it says.
FileCount count_scannable_files(std::string_view path, std::size_t max_depth,
                                const std::function<bool()>& cancelled,
                                const FileJudge& judge = {});

}  // namespace qvr
