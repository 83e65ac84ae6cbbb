#pragma once
// A folder only this user can enter, made new for one run's files that another program
// (the scanner) writes by name: inside it, no other user can create, replace or rename a
// file. Each backend (posix/, win32/) implements it in private_folder.cpp.

#include <string>
#include <system_error>

namespace qvr {

// Creates `path` (UTF-8) as a new folder that only this user may list, enter or change:
// mode 0700 on POSIX, a protected access list granting this user alone on Windows. Never
// takes over what exists: std::errc::file_exists (compare with ==) when anything, a folder
// of ours included, is there already. An empty error code on success.
std::error_code make_private_folder(const std::string& path);

}  // namespace qvr
