#pragma once
// The entries of a folder and what each is, asked of the system directly: on Windows through
// the long path form, since the C runtime's listing under mingw stops at 260 characters, and
// with links and junctions told apart from the folders they lead to.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvr {

enum class PathKind { missing, file, folder, other };

// What `path` (UTF-8) names, following symbolic links (and on Windows junctions) as the
// scanner does for its target. A device or other special file is `other`.
PathKind path_kind(std::string_view path);

// The names of the entries in `folder` (UTF-8; "" is the current folder), "." and ".."
// left out, in no particular order; nothing when it can't be listed.
std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder);

// An entry as it is itself: a symbolic link or a junction is `link`, never what it leads to.
enum class EntryKind { file, folder, link, other };

struct FolderEntry {
    std::string name;
    EntryKind kind = EntryKind::other;
};

// The entries of `folder` as above, each with its kind; nothing when it can't be listed.
std::optional<std::vector<FolderEntry>> folder_entries(const std::string& folder);

// Which file or folder a path leads to, the same for every path to it (a link to it, another
// spelling): the volume and the file's number on it.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// The identity of what `path` leads to; nothing when it can't be asked.
std::optional<FileIdentity> file_identity(const std::string& path);

}  // namespace qvr
