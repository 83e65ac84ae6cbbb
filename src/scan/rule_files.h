#pragma once
// The rule files a scan compiles, each with its SHA-256, so the exact rule set of a run can
// be proven later.

#include <string>
#include <vector>

#include "platform/paths.h"
#include "scan/run_record.h"

namespace qvr {

// A file: that file. A folder: every file named *.yar or *.yara under it, sub-folders
// included, as the scanner picks them. Sorted by path, paths in normal form; each with its
// SHA-256 (none when it can't be read). Empty when the path names neither or can't be read.
std::vector<RuleFile> list_rule_files(const std::string& yara_path,
                                      PathStyle style = native_path_style());

}  // namespace qvr
