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
    // The file read, saying how it went. Text in UTF-8, or UTF-16 (little or big endian)
    // after its byte-order mark, as Windows' editors and PowerShell write it; a UTF-8
    // byte-order mark is skipped. `max_bytes` is the cap, lower only in tests.
    static ConfigRead read(const std::string& path, std::size_t max_bytes = MAX_CONFIG_BYTES);
    // The file written whole (UTF-8 without a mark, the style's line breaks), saying how it
    // went; prints nothing but the line that names where an unloadable file was kept. A
    // record larger than `max_bytes` is refused before anything is touched.
    static ConfigWrite write(const std::string& path, const ScanConfig& data,
                             PathStyle style = native_path_style(),
                             std::size_t max_bytes = MAX_CONFIG_BYTES);
};

// Application directory joined with "qvr_yara_x_config.json"; fixed at first use.
const std::string& CONFIG_PATH();
// Empty paths, no targets, output_dir = the user's Desktop (desktop_dir()).
const ScanConfig& DEFAULTS();

}  // namespace qvr
