#include "scan/compiled_rules_file.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <random>
#include <system_error>

#include "platform/fs_path.h"
#include "platform/private_folder.h"
#include "platform/process_info.h"
#include "platform/sha256.h"
#include "platform/temp_files.h"
#include "scan/scanner_command.h"

namespace qvr {

namespace {

// The folder's number: random, so its name can't be foreseen by another user nor repeat
// in another PID namespace, where process ids do.
unsigned long random_number() {
    std::random_device source;
    std::uint64_t value = source();
    value = (value << 32) ^ source();
    return static_cast<unsigned long>(value);
}

}  // namespace

std::optional<CompiledRulesFile> CompiledRulesFile::choose(
    std::initializer_list<std::string_view> folders, PathStyle style) {
    static std::atomic<unsigned long> counter{0};
    const std::uint32_t machine = this_machine_tag();
    const unsigned long pid = current_process_id();
    // The file's name inside the folder is of our scheme too: a scan that reaches it (the
    // report folder among the targets) takes its matches for ours.
    const std::string file_name = temp_file_name(machine, pid, counter++, COMPILED_RULES_SUFFIX);
    for (const std::string_view folder : folders) {
        if (folder.empty()) continue;
        const std::string in_folder =
            join_path(folder, temp_file_name(0, 0, 0, COMPILED_RULES_SUFFIX), style);
        if (!can_name_compiled_rules(join_path(in_folder, file_name, style), style)) continue;
        std::error_code ec;
        if (!std::filesystem::is_directory(to_fs_path(folder), ec)) continue;
        remove_stale_temp_files(in_folder, style);
        for (int attempt = 0; attempt < 100; ++attempt) {
            // In normal form: handed to the scanner as it would be typed.
            std::string private_folder = normalize_path(
                join_path(folder,
                          temp_file_name(machine, pid, random_number(), COMPILED_RULES_SUFFIX),
                          style),
                style);
            const std::error_code made = make_private_folder(private_folder);
            if (made == std::errc::file_exists) continue;  // taken: another random name
            if (made) break;  // a folder we can't write in: the next one
            std::string path = join_path(private_folder, file_name, style);
            return CompiledRulesFile(std::move(private_folder), std::move(path));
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
    : folder_(std::move(other.folder_)),
      path_(std::move(other.path_)),
      hold_(std::move(other.hold_)),
      digest_(std::move(other.digest_)) {
    other.folder_.clear();
    other.path_.clear();
    other.hold_.reset();
    other.digest_.reset();
}

void CompiledRulesFile::hold() {
    if (hold_) return;
    if (std::optional<FileHold> taken = FileHold::take(path_)) hold_.emplace(std::move(*taken));
    digest_ = file_sha256(path_);
}

bool CompiledRulesFile::unchanged() const {
    return digest_ && file_sha256(path_) == digest_;
}

CompiledRulesFile& CompiledRulesFile::operator=(CompiledRulesFile&& other) noexcept {
    if (this != &other) {
        remove();
        folder_ = std::move(other.folder_);
        path_ = std::move(other.path_);
        if (other.hold_) hold_.emplace(std::move(*other.hold_));
        digest_ = std::move(other.digest_);
        other.folder_.clear();
        other.path_.clear();
        other.hold_.reset();
        other.digest_.reset();
    }
    return *this;
}

CompiledRulesFile::~CompiledRulesFile() {
    remove();
}

void CompiledRulesFile::remove() noexcept {
    hold_.reset();  // on Windows a held file can't be removed
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove(to_fs_path(path_), ignored);
    // Only when empty: what the scanner may have left beside its output stays.
    if (!folder_.empty()) std::filesystem::remove(to_fs_path(folder_), ignored);
    path_.clear();
    folder_.clear();
}

}  // namespace qvr
