#include "platform/temp_files.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "platform/file_commit.h"
#include "platform/folder_entries.h"
#include "platform/fs_path.h"
#include "platform/process_info.h"

namespace qvr {

namespace {

constexpr std::string_view kPrefix = ".qvr-";

// The folder part of `path`, up to and including its last separator (or a bare drive
// "C:"); empty for a name alone.
std::string_view folder_part(std::string_view path, PathStyle style) {
    const std::size_t sep = path.find_last_of(style == PathStyle::windows ? "/\\" : "/");
    if (sep != std::string_view::npos) return path.substr(0, sep + 1);
    if (style == PathStyle::windows && path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return {};
}

// A whole decimal or hexadecimal number, nothing else.
template <class T>
bool parse_number(std::string_view text, T& value, int base) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// A private folder of ours (see private_folder.h) that a run ended without removing: its
// files go as abandoned temporaries do, then the folder itself once it is empty. Left as
// it is when it was changed within `min_age` (a live run may be about to write into it)
// or holds anything not named as ours.
void remove_if_abandoned_folder(const std::string& folder, std::uint32_t machine, PathStyle style,
                                std::chrono::seconds min_age) {
    std::error_code ec;
    const std::filesystem::path path = to_fs_path(folder);
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) return;
    const auto changed = std::filesystem::last_write_time(path, ec);
    if (ec || std::filesystem::file_time_type::clock::now() - changed < min_age) return;
    const auto names = folder_entry_names(folder);
    if (!names) return;
    const std::string separator = style == PathStyle::windows ? "\\" : "/";
    for (const std::string& name : *names) {
        const auto owner = temp_file_owner(name);
        if (!owner || owner->machine != machine) return;
    }
    for (const std::string& name : *names)
        detail::remove_if_abandoned(folder + separator + name, min_age);
    std::filesystem::remove(path, ec);  // only an empty folder goes
}

}  // namespace

std::string temp_file_name(std::uint32_t machine, unsigned long pid, unsigned long n,
                           std::string_view suffix) {
    char tag[9];
    const auto end = std::to_chars(tag, tag + 8, machine, 16).ptr;
    const std::string hex(tag, end);
    return std::string(kPrefix) + std::string(8 - hex.size(), '0') + hex + "-" +
           std::to_string(pid) + "-" + std::to_string(n) + std::string(suffix);
}

std::optional<TempFileOwner> temp_file_owner(std::string_view name) {
    const std::string_view whole = name;
    if (!name.starts_with(kPrefix)) return std::nullopt;
    std::string_view suffix;
    for (const std::string_view known : {TEMP_SUFFIX, COMPILED_RULES_SUFFIX})
        if (name.ends_with(known)) suffix = known;
    if (suffix.empty()) return std::nullopt;
    name.remove_suffix(suffix.size());
    name.remove_prefix(kPrefix.size());
    // <8 hex>-<pid>-<n>
    const std::size_t first = name.find('-');
    const std::size_t second = name.find('-', first == std::string_view::npos ? 0 : first + 1);
    if (first != 8 || second == std::string_view::npos) return std::nullopt;
    TempFileOwner owner;
    unsigned long n = 0;
    if (!parse_number(name.substr(0, 8), owner.machine, 16) ||
        !parse_number(name.substr(first + 1, second - first - 1), owner.pid, 10) ||
        !parse_number(name.substr(second + 1), n, 10)) {
        return std::nullopt;
    }
    // Only the very name we would write: a user's file that merely looks alike is not ours.
    if (temp_file_name(owner.machine, owner.pid, n, suffix) != whole) return std::nullopt;
    return owner;
}

std::uint32_t machine_tag(std::string_view machine_name) {
    std::uint32_t hash = 2166136261u;
    for (const char c : machine_name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

std::uint32_t this_machine_tag() {
    static const std::uint32_t tag = machine_tag(machine_name());
    return tag;
}

std::string temp_path_beside(std::string_view path, unsigned long n, PathStyle style) {
    return std::string(folder_part(path, style)) +
           temp_file_name(this_machine_tag(), current_process_id(), n);
}

void remove_stale_temp_files(std::string_view path, PathStyle style, std::chrono::seconds min_age) {
    const std::string folder(folder_part(path, style));
    const std::uint32_t machine = this_machine_tag();
    try {
        const auto names = folder_entry_names(folder);
        if (!names) return;
        for (const std::string& name : *names) {
            const auto owner = temp_file_owner(name);
            // Whether its writer lives is told by the lock alone: a process id may be another
            // PID namespace's, and a running process here proves nothing either way.
            if (!owner || owner->machine != machine) continue;
            // Only the compiled rules' private folders are folders of ours.
            if (!detail::remove_if_abandoned(folder + name, min_age) &&
                name.ends_with(COMPILED_RULES_SUFFIX))
                remove_if_abandoned_folder(folder + name, machine, style, min_age);
        }
    } catch (const std::exception&) {
        // Out of memory while listing: the write goes on without the tidy-up.
    }
}

}  // namespace qvr
