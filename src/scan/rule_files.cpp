#include "scan/rule_files.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "platform/folder_entries.h"
#include "platform/sha256.h"

namespace qvr {

namespace {

// The scanner's own pattern: the extension exactly, case included.
bool is_rule_file_name(std::string_view name) {
    for (std::string_view ext : {std::string_view(".yar"), std::string_view(".yara")}) {
        if (name.size() > ext.size() && name.ends_with(ext)) return true;
    }
    return false;
}

// Whether a link found in a rules folder leads to something file-like (no folder: a link
// to a folder is not entered, as the scanner's walk does not follow it).
bool leads_to_file(const std::string& path) {
    const PathKind kind = path_kind(path);
    return kind == PathKind::file || kind == PathKind::other;
}

}  // namespace

RuleFileList list_rule_files(const std::string& yara_path, PathStyle style, std::stop_token stop) {
    RuleFileList list;
    if (yara_path.empty()) return list;
    std::vector<std::string> found;  // as the walk made them, for reading
    const PathKind root_kind = path_kind(yara_path);
    if (root_kind == PathKind::folder) {
        // Depth first; a folder that can't be listed is named and the walk goes on past it,
        // so one unreadable folder never hides the files beside it.
        std::set<FileIdentity> entered;
        std::vector<std::string> folders = {yara_path};
        while (!folders.empty() && !stop.stop_requested()) {
            const std::string folder = std::move(folders.back());
            folders.pop_back();
            if (const std::optional<FileIdentity> identity = file_identity(folder)) {
                if (!entered.insert(*identity).second) continue;  // met before: a loop
            }
            const std::optional<std::vector<FolderEntry>> entries = folder_entries(folder);
            if (!entries) {
                list.unlisted_folders.push_back(normalize_path(folder, style));
                continue;
            }
            for (const FolderEntry& entry : *entries) {
                std::string path = join_path(folder, entry.name, style);
                if (entry.kind == EntryKind::folder) {
                    folders.push_back(std::move(path));
                } else if (is_rule_file_name(entry.name) &&
                           (entry.kind != EntryKind::link || leads_to_file(path))) {
                    found.push_back(std::move(path));
                }
            }
        }
    } else if (root_kind != PathKind::missing) {
        found.push_back(yara_path);
    }
    list.files.reserve(found.size());
    for (const std::string& path : found)
        list.files.push_back({normalize_path(path, style), file_sha256(path, stop)});
    std::sort(list.files.begin(), list.files.end(),
              [](const RuleFile& a, const RuleFile& b) { return a.path < b.path; });
    std::sort(list.unlisted_folders.begin(), list.unlisted_folders.end());
    return list;
}

}  // namespace qvr
