#include "settings/settings_files.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "base/product.h"
#include "platform/folder_access.h"
#include "platform/fs_path.h"
#include "platform/paths.h"
#include "settings/config_store.h"

namespace qvr {

namespace {

// The folder `file` lies in; "." for a bare name.
std::string folder_of(const std::string& file) {
    const std::string folder = to_utf8(to_fs_path(file).parent_path());
    return folder.empty() ? "." : folder;
}

// Anything standing at `path`, a dangling link included.
bool something_at(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(to_fs_path(path), error));
}

// Whether the file at `path` is marked read-only (Windows' attribute, or no write right for
// its owner): a save can't replace it there.
bool read_only(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(to_fs_path(path), error);
    return !error && (status.permissions() & std::filesystem::perms::owner_write) ==
                         std::filesystem::perms::none;
}

// Whether the file at `a` was written after the one at `b`.
bool written_after(const std::string& a, const std::string& b) {
    std::error_code error_a;
    std::error_code error_b;
    const auto time_a = std::filesystem::last_write_time(to_fs_path(a), error_a);
    const auto time_b = std::filesystem::last_write_time(to_fs_path(b), error_b);
    return !error_a && !error_b && time_a > time_b;
}

}  // namespace

std::optional<ScanConfig> SettingsFiles::read(const std::string& path) {
    ConfigRead got = ConfigStore::read(path);
    if (!got.config) {
        // A file that is simply not there is no news; any other failure is.
        if (something_at(path))
            load_notices_.push_back("[!] The settings file was not read (" + got.failure +
                                    "); it is kept as it is until the next save: " + path);
        return std::nullopt;
    }
    for (const std::string& entry : got.refused)
        load_notices_.push_back("[!] The settings file's entry " + entry +
                                " was left out: " + path);
    return std::move(got.config);
}

SettingsFiles::SettingsFiles(std::string beside_program, std::string per_user)
    : SettingsFiles(std::move(beside_program), std::move(per_user), can_create_files_in) {}

SettingsFiles::SettingsFiles(std::string beside_program, std::string per_user,
                             FolderCheck can_write)
    : beside_program_(std::move(beside_program)),
      per_user_(std::move(per_user)),
      can_write_(std::move(can_write)) {}

bool SettingsFiles::portable() const {
    return per_user_.empty() || can_write_(folder_of(beside_program_));
}

ScanConfig SettingsFiles::load() {
    unchosen_.reset();
    load_notices_.clear();
    // DEFAULTS for a file that stands there but did not load: not the user's choice.
    const auto defaults_for = [this](const std::string& unloadable) {
        if (something_at(unloadable)) unchosen_ = DEFAULTS();
        return DEFAULTS();
    };
    if (portable()) {
        std::optional<ScanConfig> beside = read(beside_program_);
        if (beside && !per_user_.empty() && read_only(beside_program_) && something_at(per_user_) &&
            written_after(per_user_, beside_program_)) {
            // Saved per user since, as the read-only file beside the program could not take
            // the save: the choices saved last, and said where they came from, as the file
            // beside still holds older ones.
            if (auto config = read(per_user_)) {
                load_notices_.push_back(
                    "[!] The settings file beside the program is read-only: " + beside_program_ +
                    "; the choices saved last were read from: " + per_user_);
                return *config;
            }
        }
        if (beside) return *beside;
        if (!per_user_.empty()) {
            if (auto config = read(per_user_)) return *config;
        }
        return defaults_for(beside_program_);
    }
    // The user's own file wins whenever it exists, also when it does not load.
    if (something_at(per_user_)) {
        if (auto config = read(per_user_)) return *config;
        return defaults_for(per_user_);
    }
    unchosen_ = read(beside_program_).value_or(DEFAULTS());
    return *unchosen_;
}

SettingsSave SettingsFiles::save(const ScanConfig& data) {
    SettingsSave result;
    const auto note_kept = [&](const ConfigWrite& write) {
        if (!write.kept_as.empty())
            result.notices.push_back("[!] Config file could not be read; kept as: " +
                                     write.kept_as);
    };
    if (unchosen_ && data == *unchosen_) return result;  // nothing the user chose yet
    if (portable() && read_only(beside_program_)) {
        // Marked so by its owner: left as it is, on every system alike (a rename would
        // replace it on POSIX, and under Wine; Windows itself refuses).
        result.failure = "the file is read-only: " + beside_program_;
    } else if (portable()) {
        const ConfigWrite first = ConfigStore::write(beside_program_, data);
        note_kept(first);
        if (first.failure.empty()) {
            unchosen_.reset();
            return result;
        }
        result.failure = first.failure;
    }
    if (!per_user_.empty()) {
        std::error_code ignored;  // a folder that can't be made fails the write below
        std::filesystem::create_directories(to_fs_path(per_user_).parent_path(), ignored);
        const ConfigWrite second = ConfigStore::write(per_user_, data);
        note_kept(second);
        if (second.failure.empty()) {
            unchosen_.reset();  // the user's own file holds these choices from now on
            if (!result.failure.empty()) {
                result.notices.push_back(
                    "[!] The settings could not be saved beside the "
                    "program (" +
                    result.failure +
                    "); saved for this "
                    "user instead: " +
                    per_user_);
            }
            result.failure.clear();
            return result;
        }
        result.failure += (result.failure.empty() ? "" : "; ") + second.failure;
    }
    std::cout << "[!] Config save failed: " << result.failure << std::endl;
    return result;
}

std::vector<std::string> SettingsFiles::paths() const {
    std::vector<std::string> out{beside_program_};
    if (!per_user_.empty()) out.push_back(per_user_);
    return out;
}

std::string xdg_settings_path(std::string_view xdg_config_home, std::string_view home) {
    std::string base;
    if (xdg_config_home.starts_with('/')) {
        base = xdg_config_home;
    } else if (home.starts_with('/')) {
        base = join_path(home, ".config", PathStyle::posix);
    } else {
        return {};
    }
    return join_path(join_path(base, "qvr_v2", PathStyle::posix), SETTINGS_FILE_NAME,
                     PathStyle::posix);
}

}  // namespace qvr
