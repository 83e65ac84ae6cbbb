#pragma once
// The temporary files the atomic writer puts beside its target: short names that say whose
// they are, and the removal of those a process of ours left behind when it ended mid-write
// (the window may close while a report is being written). The writer holds an exclusive
// lock on its temporary file for the file's whole life (flock on POSIX, an open handle
// that shares nothing on Windows), so a live writer's file is told apart by the lock, not
// by a process id that may belong to another PID namespace or another machine.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace qvr {

struct TempFileOwner {
    std::uint32_t machine = 0;  // machine_tag of the writer's machine
    unsigned long pid = 0;      // for a reader of the folder; the cleanup goes by the lock

    bool operator==(const TempFileOwner&) const = default;
};

// ".qvr-<machine tag, 8 hex digits>-<pid>-<n>.tmp": at most 39 bytes whatever the target's
// name, so a name close to the file system's limit of 255 can still be written. The machine
// tag keeps a folder shared over the network from taking another machine's live file for
// a leftover.
// The scanner's compiled rules, another program's output kept for a run, end in ".yarc"
// instead and are otherwise named, owned and cleaned up alike.
inline constexpr std::string_view TEMP_SUFFIX = ".tmp";
inline constexpr std::string_view COMPILED_RULES_SUFFIX = ".yarc";
std::string temp_file_name(std::uint32_t machine, unsigned long pid, unsigned long n,
                           std::string_view suffix = TEMP_SUFFIX);

// The writer named in such a name (either suffix); nothing for any other name, also for one
// that only looks alike (upper-case digits, leading zeros: not a name temp_file_name gives).
std::optional<TempFileOwner> temp_file_owner(std::string_view name);

// A stable 32-bit tag of a machine name (FNV-1a).
std::uint32_t machine_tag(std::string_view machine_name);

// The tag of this machine, asked of the system once.
std::uint32_t this_machine_tag();

// A temporary file's path beside `path` (in its folder, as `path` writes it), for this
// process and the number `n`.
std::string temp_path_beside(std::string_view path, unsigned long n,
                             PathStyle style = native_path_style());

// How long a temporary file must have been left unchanged before it counts as abandoned:
// far beyond any pause of a live writer, which holds its lock besides.
inline constexpr std::chrono::seconds TEMP_FILE_ABANDONED_AGE = std::chrono::hours(1);

// Removes from the folder of `path` the temporary files a writer of ours left behind. A
// file goes only when all of these hold: its name is exactly one temp_file_name gives,
// with this machine's tag; it is a regular file, not a link; it was last changed at least
// `min_age` ago; and it can be locked at once, so no writer holds it (the lock is held
// while it is removed). A folder so named with the compiled rules' suffix (a run's private
// folder for them) goes with its files when it was last changed at least `min_age` ago, holds
// nothing but files so named, and those go as above. Quiet: what can't be listed, locked or removed
// is left as it is.
void remove_stale_temp_files(std::string_view path, PathStyle style = native_path_style(),
                             std::chrono::seconds min_age = TEMP_FILE_ABANDONED_AGE);

}  // namespace qvr
