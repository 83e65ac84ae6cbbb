#include "scan/compiled_rules_file.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "platform/fs_path.h"
#include "platform/process_info.h"
#include "platform/temp_files.h"
#include "scan/scanner_command.h"

namespace qvr {

std::optional<CompiledRulesFile> CompiledRulesFile::choose(
    std::initializer_list<std::string_view> folders, PathStyle style) {
    static std::atomic<unsigned long> counter{0};
    for (const std::string_view folder : folders) {
        if (folder.empty()) continue;
        const std::string probe =
            join_path(folder, temp_file_name(0, 0, 0, COMPILED_RULES_SUFFIX), style);
        if (!can_name_compiled_rules(probe, style)) continue;
        std::error_code ec;
        if (!std::filesystem::is_directory(to_fs_path(folder), ec)) continue;
        remove_stale_temp_files(probe, style);
        for (int attempt = 0; attempt < 100; ++attempt) {
            // In normal form: handed to the scanner as it would be typed.
            std::string path =
                normalize_path(join_path(folder,
                                         temp_file_name(this_machine_tag(), current_process_id(),
                                                        counter++, COMPILED_RULES_SUFFIX),
                                         style),
                               style);
            if (!std::filesystem::exists(to_fs_path(path), ec) && !ec)
                return CompiledRulesFile(std::move(path));
        }
    }
    return std::nullopt;
}

std::string CompiledRulesFile::system_temp_folder() {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    return ec ? std::string() : to_utf8(folder);
}

CompiledRulesFile::CompiledRulesFile(CompiledRulesFile&& other) noexcept
    : path_(std::move(other.path_)), hold_(std::move(other.hold_)) {
    other.path_.clear();
    other.hold_.reset();
}

void CompiledRulesFile::hold() {
    if (hold_) return;
    if (std::optional<FileHold> taken = FileHold::take(path_)) hold_.emplace(std::move(*taken));
}

CompiledRulesFile& CompiledRulesFile::operator=(CompiledRulesFile&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        if (other.hold_) hold_.emplace(std::move(*other.hold_));
        other.path_.clear();
        other.hold_.reset();
    }
    return *this;
}

CompiledRulesFile::~CompiledRulesFile() {
    remove();
}

void CompiledRulesFile::remove() noexcept {
    hold_.reset();  // on Windows a held file can't be removed
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(to_fs_path(path_), ignored);
    path_.clear();
}

}  // namespace qvr
