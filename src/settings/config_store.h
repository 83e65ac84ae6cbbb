#pragma once
// The settings file beside the executable: the four user choices as a JSON object.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "scan/scan_types.h"

namespace qvr {

// The most a settings file may hold, as stored (with the platform's line breaks). The reader
// reads no larger file and the writer refuses to write one, so whatever is written reads
// back; 100,000 targets of 200 bytes take about 21 MB.
inline constexpr std::size_t MAX_CONFIG_BYTES = 64 * 1024 * 1024;

// How a write went.
struct ConfigWrite {
    std::string failure;  // its description; empty when written
    std::string kept_as;  // where a file that stood there and did not load was kept, or empty
};

// How a read went: the choices, or why there are none; and the entries left out.
struct ConfigRead {
    std::optional<ScanConfig> config;
    // Why the file gave nothing, in words a user acts on ("it does not exist", "it is a
    // folder", "it can't be read: <reason>", "it is not valid JSON: <where>"); empty when read.
    std::string failure;
    // Each entry of a file that was read but that was left out, named ("targets[2]: not
    // text"); its other entries count.
    std::vector<std::string> refused;
};

class ConfigStore {
  public:
    // Loads CONFIG_PATH; a missing or broken file gives DEFAULTS, silently.
    static ScanConfig load();
    // Saves to CONFIG_PATH; a failure prints one line on standard output.
    static void save(const ScanConfig& data);

    // The same against another file, for tests.
    static ScanConfig load_from(const std::string& path, std::size_t max_bytes = MAX_CONFIG_BYTES);
    static void save_to(const std::string& path, const ScanConfig& data,
                        PathStyle style = native_path_style(),
                        std::size_t max_bytes = MAX_CONFIG_BYTES);

    // The file read, saying how it went. Text in UTF-8, or UTF-16 (little or big endian)
    // after its byte-order mark, as Windows' editors and PowerShell write it; a UTF-8
    // byte-order mark is skipped. A save writes UTF-8 without a mark.
    static ConfigRead read(const std::string& path, std::size_t max_bytes = MAX_CONFIG_BYTES);
    // The same, saying how it went: read_from gives nothing for a missing or broken file;
    // write_to gives the failure's description (empty when written) and prints nothing but
    // the line that names where an unloadable file was kept. `max_bytes` is the cap, lower
    // only in tests.
    static std::optional<ScanConfig> read_from(const std::string& path,
                                               std::size_t max_bytes = MAX_CONFIG_BYTES);
    static std::string write_to(const std::string& path, const ScanConfig& data,
                                PathStyle style = native_path_style(),
                                std::size_t max_bytes = MAX_CONFIG_BYTES);
    // write_to with the name the unloadable file was kept under. A record larger than
    // `max_bytes` is refused before anything is touched.
    static ConfigWrite write(const std::string& path, const ScanConfig& data,
                             PathStyle style = native_path_style(),
                             std::size_t max_bytes = MAX_CONFIG_BYTES);

    // The file's exact text ("\n" line breaks, no final line break).
    static std::string serialize(const ScanConfig& data);
};

// Application directory joined with "qvr_yara_x_config.json"; fixed at first use.
const std::string& CONFIG_PATH();
// Empty paths, no targets, output_dir = the user's Desktop (desktop_dir()).
const ScanConfig& DEFAULTS();

}  // namespace qvr
