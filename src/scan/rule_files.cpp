#include "scan/rule_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/fs_path.h"
#include "platform/sha256.h"

namespace qvr {

namespace {

namespace fs = std::filesystem;

// The scanner's own pattern: the extension exactly, case included.
bool is_rule_file_name(const fs::path& p) {
    const fs::path ext = p.extension();
    return ext == ".yar" || ext == ".yara";
}

// Anything but a folder or a missing file: what it is counts only once it is open.
bool is_file_like(fs::file_type type) {
    return type != fs::file_type::directory && type != fs::file_type::not_found &&
           type != fs::file_type::none;
}

}  // namespace

std::vector<RuleFile> list_rule_files(const std::string& yara_path, PathStyle style,
                                      std::stop_token stop) {
    std::vector<std::string> found;  // as the file system gives them, for reading
    if (yara_path.empty()) return {};
    const fs::path root = to_fs_path(yara_path);
    std::error_code ec;
    const fs::file_type root_type = fs::status(root, ec).type();
    if (root_type == fs::file_type::directory) {
        // A sub-folder that can't be read is passed over; the scan finds what it finds.
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied,
                                            ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (stop.stop_requested()) break;
            std::error_code type_ec;
            if (is_rule_file_name(it->path()) && is_file_like(it->status(type_ec).type()))
                found.push_back(to_utf8(it->path()));
        }
    } else if (is_file_like(root_type)) {
        found.push_back(yara_path);
    }
    std::vector<RuleFile> files;
    files.reserve(found.size());
    for (const std::string& path : found)
        files.push_back({normalize_path(path, style), file_sha256(path, stop)});
    std::sort(files.begin(), files.end(),
              [](const RuleFile& a, const RuleFile& b) { return a.path < b.path; });
    return files;
}

}  // namespace qvr
