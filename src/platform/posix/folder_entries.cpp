/*
 * Classifies paths, lists folders and identifies files, turning filesystem errors into
 * PathKind::missing or an empty optional. The two listing functions make the same one-level walk,
 * in whatever order the system gives; only folder_entries also looks at what each entry is.
 */
#include "platform/folder_entries.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "platform/fs_path.h"

namespace qvr {

namespace fs = std::filesystem;

// Links are followed: a link to a folder counts as a folder, and a dangling link as missing. So
// does a path whose status can't be read.
PathKind path_kind(std::string_view path) {
    std::error_code ec;
    const fs::file_status status = fs::status(to_fs_path(path), ec);
    if (ec || !fs::exists(status)) return PathKind::missing;
    if (fs::is_regular_file(status)) return PathKind::file;
    if (fs::is_directory(status)) return PathKind::folder;
    return PathKind::other;
}

std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder) {
    std::error_code error;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : to_fs_path(folder), error);
    if (error) return std::nullopt;
    std::vector<std::string> names;
    // A failed increment also ends the loop, so the error is checked again afterwards: a listing
    // cut short gives nullopt, while an empty folder gives an empty vector.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        names.push_back(to_utf8(it->path().filename()));
    }
    if (error) return std::nullopt;
    return names;
}

std::optional<std::vector<FolderEntry>> folder_entries(const std::string& folder) {
    std::error_code error;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : to_fs_path(folder), error);
    if (error) return std::nullopt;
    std::vector<FolderEntry> entries;
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code type_error;
        // Links aren't followed here, unlike in path_kind. An entry whose type can't be read stays
        // in the list as EntryKind::other.
        const fs::file_type type = it->symlink_status(type_error).type();
        FolderEntry& entry = entries.emplace_back();
        entry.name = to_utf8(it->path().filename());
        entry.kind = type == fs::file_type::regular     ? EntryKind::file
                     : type == fs::file_type::directory ? EntryKind::folder
                     : type == fs::file_type::symlink   ? EntryKind::link
                                                        : EntryKind::other;
    }
    if (error) return std::nullopt;
    return entries;
}

// Two paths to one file, by hard or symbolic link, give equal identities.
std::optional<FileIdentity> file_identity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace qvr
