#include "settings/settings_files.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "settings/config_store.h"

namespace qvr {

namespace {

std::filesystem::path fs_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

SettingsFiles::SettingsFiles(std::string beside_program, std::string per_user)
    : beside_program_(std::move(beside_program)), per_user_(std::move(per_user)) {}

ScanConfig SettingsFiles::load() const {
    if (auto config = ConfigStore::read_from(beside_program_)) return *config;
    if (!per_user_.empty()) {
        if (auto config = ConfigStore::read_from(per_user_)) return *config;
    }
    return DEFAULTS();
}

std::string SettingsFiles::save(const ScanConfig& data) const {
    std::string reason = ConfigStore::write_to(beside_program_, data);
    if (reason.empty()) return {};
    if (!per_user_.empty()) {
        std::error_code ignored;  // a folder that can't be made fails the write below
        std::filesystem::create_directories(fs_path(per_user_).parent_path(), ignored);
        const std::string second = ConfigStore::write_to(per_user_, data);
        if (second.empty()) return {};
        reason += "; " + second;
    }
    std::cout << "[!] Config save failed: " << reason << std::endl;
    return reason;
}

}  // namespace qvr
