/*
 * Walks a folder tree from a stack of pending folders, adding up regular files as each listing is
 * read. A starting path that isn't a folder is settled without a walk. `finished` is set only on
 * the uncancelled returns, so a cancelled walk hands back its partial count.
 */
#include "platform/file_count.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace qvr {

FileCount count_scannable_files(std::string_view path, std::size_t max_depth,
                                const std::function<bool()>& cancelled) {
    FileCount count;
    switch (path_kind(path)) {
        case PathKind::file:
            count.files = 1;
            [[fallthrough]];
        case PathKind::missing:
        case PathKind::other:
            count.finished = true;
            return count;
        case PathKind::folder:
            break;
    }
    // Depth first with a stack of its own (no recursion, however deep the tree); a folder
    // that can't be listed is passed over, the walk goes on.
    std::set<FileIdentity> entered;
    std::vector<std::pair<std::string, std::size_t>> folders;
    folders.emplace_back(std::string(path), 0);
    while (!folders.empty()) {
        // Moved into locals before the pop, since the pushes below may reallocate the stack.
        auto [folder, depth] = std::move(folders.back());
        folders.pop_back();
        // Without an identity the folder is still listed, and only `max_depth` then bounds a loop
        // through it.
        if (const std::optional<FileIdentity> identity = file_identity(folder)) {
            if (!entered.insert(*identity).second) continue;  // a loop
        }
        const std::optional<std::vector<FolderEntry>> entries = folder_entries(folder);
        if (!entries) continue;
        for (const FolderEntry& entry : *entries) {
            if (cancelled()) return count;
            if (entry.kind == EntryKind::file) {
                ++count.files;
            } else if (entry.kind == EntryKind::folder && depth < max_depth) {
                // With max_depth 1, the target (depth 0) pushes its subfolders at depth 1, and
                // theirs are not pushed.
                folders.emplace_back(join_path(folder, entry.name), depth + 1);
            }
        }
        // Catches a cancel during an empty folder or after the last entry, which would otherwise
        // count as finished.
        if (cancelled()) return count;
    }
    count.finished = true;
    return count;
}

}  // namespace qvr
