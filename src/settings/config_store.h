#pragma once
// The settings file beside the executable: the four user choices as a JSON object.

#include <optional>
#include <string>

#include "platform/paths.h"
#include "scan/scan_types.h"

namespace qvr {

class ConfigStore {
  public:
    // Loads CONFIG_PATH; a missing or broken file gives DEFAULTS, silently.
    static ScanConfig load();
    // Saves to CONFIG_PATH; a failure prints one line on standard output.
    static void save(const ScanConfig& data);

    // The same against another file, for tests.
    static ScanConfig load_from(const std::string& path);
    static void save_to(const std::string& path, const ScanConfig& data,
                        PathStyle style = native_path_style());

    // The same, saying how it went: read_from gives nothing for a missing or broken file;
    // write_to gives the failure's description (empty when written) and prints nothing.
    static std::optional<ScanConfig> read_from(const std::string& path);
    static std::string write_to(const std::string& path, const ScanConfig& data,
                                PathStyle style = native_path_style());

    // The file's exact text ("\n" line breaks, no final line break).
    static std::string serialize(const ScanConfig& data);
};

// Application directory joined with "qvr_yara_x_config.json"; fixed at first use.
const std::string& CONFIG_PATH();
// Empty paths, no targets, output_dir = home joined with "Desktop".
const ScanConfig& DEFAULTS();

}  // namespace qvr
