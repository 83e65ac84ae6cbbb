#pragma once
// Who and where: the machine's and the user's names as the operating system gives them.

#include <optional>
#include <string>

namespace qvr {

// The host name (POSIX gethostname, Windows' DNS host name); nothing when it can't be had.
std::optional<std::string> host_name();

// The login name of the user running this program (the password database's entry for the
// effective user on POSIX, GetUserNameW on Windows); nothing when it can't be had.
std::optional<std::string> user_name();

}  // namespace qvr
