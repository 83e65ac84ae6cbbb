#include "platform/file_count.h"

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/fs_path.h"

namespace qvr {

namespace fs = std::filesystem;

PathKind path_kind(std::string_view path) {
    std::error_code ec;
    const fs::file_status status = fs::status(to_fs_path(path), ec);
    if (ec || !fs::exists(status)) return PathKind::missing;
    if (fs::is_regular_file(status)) return PathKind::file;
    if (fs::is_directory(status)) return PathKind::folder;
    return PathKind::other;
}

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
    std::error_code ec;
    fs::path root = fs::canonical(to_fs_path(path), ec);
    if (ec) {
        count.finished = true;  // the scanner can't resolve it either, and scans nothing
        return count;
    }
    // Depth first with a stack of its own (no recursion, however deep the tree); a folder
    // that can't be listed is passed over, the walk goes on.
    std::vector<std::pair<fs::path, std::size_t>> folders;
    folders.emplace_back(std::move(root), 0);
    while (!folders.empty()) {
        auto [folder, depth] = std::move(folders.back());
        folders.pop_back();
        fs::directory_iterator it(folder, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            if (cancelled()) return count;
            std::error_code type_ec;
            const fs::file_status status = it->symlink_status(type_ec);
            if (type_ec) continue;
            if (fs::is_regular_file(status)) {
                ++count.files;
            } else if (fs::is_directory(status) && depth < max_depth) {
                folders.emplace_back(it->path(), depth + 1);
            }
        }
        ec.clear();
        if (cancelled()) return count;
    }
    count.finished = true;
    return count;
}

}  // namespace qvr
