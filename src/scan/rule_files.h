#pragma once
// The rule files a scan compiles, each with its SHA-256, so the exact rule set of a run can
// be proven later.

#include <stop_token>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "scan/run_record.h"

namespace qvr {

// The rule files found, and the folders under the rules folder that could not be listed:
// when there are any, `files` is short of what the scanner may have compiled.
struct RuleFileList {
    std::vector<RuleFile> files;
    std::vector<std::string> unlisted_folders;  // in normal form, sorted
};

// A file: that file. A folder: every entry named *.yar or *.yara under it that is no
// folder, sub-folders included, as the scanner picks them; a link to a folder is not
// entered, nor a folder met a second time. Paths of any length. Sorted by path, paths in
// normal form; each with its SHA-256, which only a regular file has (none for a FIFO or a
// device, never waited on, or for a file that can't be read). Empty when the path names
// nothing; a folder that can't be listed is passed over and named in `unlisted_folders`.
// Once `stop` is requested the walk ends and nothing more is hashed, within one piece of a
// file (see file_sha256): the files found so far come back, those not hashed without a
// digest.
RuleFileList list_rule_files(const std::string& yara_path, PathStyle style = native_path_style(),
                             std::stop_token stop = {});

}  // namespace qvr
