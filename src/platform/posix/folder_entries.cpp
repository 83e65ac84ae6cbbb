#include "platform/folder_entries.h"

#include <filesystem>
#include <system_error>

#include "platform/fs_path.h"

namespace qvr {

std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : to_fs_path(folder), error);
    if (error) return std::nullopt;
    std::vector<std::string> names;
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        names.push_back(to_utf8(it->path().filename()));
    }
    if (error) return std::nullopt;
    return names;
}

}  // namespace qvr
