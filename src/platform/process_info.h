#pragma once
// Facts about processes and this machine, for telling our own leftovers from another's.

#include <string>

namespace qvr {

// This process's id.
unsigned long current_process_id();

// False only when no process with this id runs on this machine; a process of another
// user counts as running.
bool process_exists(unsigned long pid);

// This machine's network name (UTF-8), or an empty text when the system won't tell.
std::string machine_name();

}  // namespace qvr
