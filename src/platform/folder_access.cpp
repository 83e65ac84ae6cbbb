#include "platform/folder_access.h"

#include <system_error>

#include "platform/file_commit.h"
#include "platform/paths.h"

namespace qvr {

bool can_create_files_in(const std::string& folder) {
    return !file_creation_error(folder);
}

std::error_code file_creation_error(const std::string& folder) {
    if (folder.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
    // The atomic writer creates its temporary file first; a filler that gives up makes it
    // remove that file again, and the name it was meant for is never touched.
    const std::error_code probe_done = std::make_error_code(std::errc::operation_canceled);
    const std::error_code result =
        detail::commit_file(join_path(folder, "qvr_probe"), WriteMode::create_new,
                            [&](detail::FileOutput&) { return probe_done; });
    if (result == probe_done) return {};
    return result ? result : std::make_error_code(std::errc::io_error);
}

}  // namespace qvr
