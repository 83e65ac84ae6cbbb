/*
 * Probes for the logo to choose the data folder, falling back to the program's own folder when
 * neither place has it.
 */
#include "platform/install_layout.h"

#include <filesystem>
#include <system_error>

#include "platform/fs_path.h"

namespace qvr {

namespace {

bool regular_file_at(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

InstallLayout install_layout(const std::string& program_dir) {
    const std::filesystem::path program = to_fs_path(program_dir);
    if (regular_file_at(program / LOGO_FILE_NAME)) return {program_dir, false};
    // With an empty folder the path below would be relative and lead to the working directory's
    // parent.
    if (program_dir.empty()) return {program_dir, false};
    const std::filesystem::path data = (program / ".." / "share" / "qvr_v2").lexically_normal();
    if (regular_file_at(data / LOGO_FILE_NAME)) return {to_utf8(data), true};
    return {program_dir, false};
}

}  // namespace qvr
