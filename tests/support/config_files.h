#pragma once
// The settings file read and written in the forms the tests want: the choices or the
// defaults, a failure's description, the file's exact text. All through ConfigStore's own
// read and write.

#include <cstddef>
#include <iostream>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "platform/text_file.h"
#include "settings/config_store.h"
#include "temp_dir.h"

namespace qvr::test {

// The file's choices; nothing when it gave none.
inline std::optional<ScanConfig> read_config(const std::string& path,
                                             std::size_t max_bytes = MAX_CONFIG_BYTES) {
    return ConfigStore::read(path, max_bytes).config;
}

// The file's choices, DEFAULTS for a file missing or broken.
inline ScanConfig load_config(const std::string& path, std::size_t max_bytes = MAX_CONFIG_BYTES) {
    return read_config(path, max_bytes).value_or(DEFAULTS());
}

// The write's failure, empty when written.
inline std::string write_config(const std::string& path, const ScanConfig& data,
                                PathStyle style = native_path_style(),
                                std::size_t max_bytes = MAX_CONFIG_BYTES) {
    return ConfigStore::write(path, data, style, max_bytes).failure;
}

// The write, with the one line a failed save prints.
inline void save_config(const std::string& path, const ScanConfig& data,
                        PathStyle style = native_path_style(),
                        std::size_t max_bytes = MAX_CONFIG_BYTES) {
    const std::string failure = write_config(path, data, style, max_bytes);
    if (!failure.empty()) std::cout << "[!] Config save failed: " << failure << std::endl;
}

// The file's exact text for `data`: "\n" line breaks, none at the end.
inline std::string config_text(const ScanConfig& data) {
    const TempDir dir;
    const std::string file = dir.file("settings.json");
    if (!write_config(file, data, PathStyle::posix).empty()) return "<not written>";
    return read_file_bytes(file).value_or("<unreadable>");
}

}  // namespace qvr::test
