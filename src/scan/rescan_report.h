#pragma once
// "Re-scan hits": the files a run's hits were in, read back from its JSON report to be
// scanned again as a run of their own. The report is taken as untrusted input: a regular
// file under a size cap, UTF-8 JSON without deep nesting, and only the text of each
// match's "file" is used, each file once, in the order of the hits.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qvr {

inline constexpr std::size_t MAX_RESCAN_REPORT_BYTES = std::size_t{1} << 30;  // 1 GiB
inline constexpr std::size_t MAX_RESCAN_FILES = 100000;

struct RescanFiles {
    std::vector<std::string> files;  // the distinct files of the hits
    std::string problem;             // why there are none to be had; empty when read
};

RescanFiles hit_files_of_report(const std::string& report_path,
                                std::size_t max_bytes = MAX_RESCAN_REPORT_BYTES);

}  // namespace qvr
