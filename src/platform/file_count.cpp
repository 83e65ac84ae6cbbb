/*
 * Counts the files below a path with an explicit stack of folders, each popped, listed and its
 * subfolders pushed for later. Every file ends in one tally, sorted by the judge's verdict when
 * there is one. The result starts as unfinished and is marked finished only where the walk runs to
 * its end, so a cancelled walk returns the partial counts gathered so far.
 */
#include "platform/file_count.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace qvr {

namespace {

void tally(FileCount& count, const FileJudge& judge, const std::string& path,
           const std::string& relative) {
    // An empty std::function throws when called, so it is tested first; without a judge the file
    // counts as scanned.
    switch (judge ? judge(path, relative) : FileVerdict::counted) {
        case FileVerdict::counted:
            ++count.files;
            break;
        case FileVerdict::excluded:
            ++count.excluded;
            break;
        case FileVerdict::skipped:
            ++count.skipped;
            break;
        case FileVerdict::ignored:
            break;
    }
}

// The last name of `path`: what a file target is below itself.
std::string last_name(std::string_view path) {
    const std::size_t cut =
        path.find_last_of(native_path_style() == PathStyle::windows ? "\\/" : "/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

FileCount count_scannable_files(std::string_view path, std::size_t max_depth,
                                const std::function<bool()>& cancelled, const FileJudge& judge) {
    FileCount count;
    switch (path_kind(path)) {
        case PathKind::file:
            tally(count, judge, std::string(path), last_name(path));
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
    struct Pending {
        std::string folder;
        std::string relative;  // below `path`; empty for `path` itself
        std::size_t depth;
    };
    const std::string separator = native_path_style() == PathStyle::windows ? "\\" : "/";
    // A folder whose identity can't be asked is still entered; for it only the depth limit ends a
    // loop.
    std::set<FileIdentity> entered;
    std::vector<Pending> folders;
    folders.push_back({std::string(path), {}, 0});
    while (!folders.empty()) {
        // Moved out before the pop, since the pop destroys the element and later pushes may
        // reallocate the stack.
        auto [folder, relative, depth] = std::move(folders.back());
        folders.pop_back();
        if (const std::optional<FileIdentity> identity = file_identity(folder)) {
            if (!entered.insert(*identity).second) continue;  // a loop
        }
        const std::optional<std::vector<FolderEntry>> entries = folder_entries(folder);
        if (!entries) continue;
        for (const FolderEntry& entry : *entries) {
            if (cancelled()) return count;
            const auto below = [&] {
                return relative.empty() ? entry.name : relative + separator + entry.name;
            };
            if (entry.kind == EntryKind::file) {
                // Without a judge neither path is needed, so neither string is built.
                if (judge) {
                    tally(count, judge, join_path(folder, entry.name), below());
                } else {
                    ++count.files;
                }
            } else if (entry.kind == EntryKind::folder && depth < max_depth) {
                // With a limit of 1, the target (depth 0) pushes its subfolders at depth 1, and
                // those push none.
                folders.push_back({join_path(folder, entry.name), below(), depth + 1});
            }
        }
        // Asked again here because an empty folder never reaches the check inside the loop.
        if (cancelled()) return count;
    }
    count.finished = true;
    return count;
}

}  // namespace qvr
