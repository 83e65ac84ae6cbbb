#pragma once
// Whether this process may create files in a folder, found out by trying.

#include <string>
#include <system_error>

namespace qvr {

// True when a new file can be created in `folder` (UTF-8) now: a temporary file of ours is
// created there and removed at once. A permission check alone would be fooled by read-only
// mounts, network shares that map root to nobody and Windows' access lists.
bool can_create_files_in(const std::string& folder);

// The same test, with the system's reason when a file can't be created there (none when it
// can): a read-only drive, an access list that refuses, a full disk.
std::error_code file_creation_error(const std::string& folder);

}  // namespace qvr
