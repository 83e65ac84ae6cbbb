#include "platform/folder_entries.h"

#include <string_view>
#include <system_error>

#include "platform/win32/win32_util.h"

namespace qvr {

namespace {

// The full path in the file API's form; nothing for text that is no UTF-8.
std::optional<std::wstring> api_path(std::string_view path) {
    try {
        return win32::file_api_path(path.empty() ? std::string_view(".") : path);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// Lists `folder`, calling `add` with each entry's find data; false when it can't be listed.
template <typename Add>
bool list_folder(const std::string& folder, Add add) {
    std::optional<std::wstring> pattern = api_path(folder);
    if (!pattern) return false;
    if (!pattern->empty() && pattern->back() != L'\\') *pattern += L'\\';
    *pattern += L'*';
    WIN32_FIND_DATAW data{};
    const HANDLE find = ::FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
        const std::wstring_view name(data.cFileName);
        if (name == L"." || name == L"..") continue;
        add(data);
    } while (::FindNextFileW(find, &data));
    const DWORD last = ::GetLastError();
    ::FindClose(find);
    return last == ERROR_NO_MORE_FILES;
}

EntryKind entry_kind(const WIN32_FIND_DATAW& data) {
    // A symbolic link or a junction names another entry (a "name surrogate" reparse point);
    // other reparse points, such as a cloud file or a deduplicated one, are what they seem.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        IsReparseTagNameSurrogate(data.dwReserved0))
        return EntryKind::link;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::folder;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::other;
    return EntryKind::file;
}

}  // namespace

PathKind path_kind(std::string_view path) {
    const std::optional<std::wstring> file = api_path(path);
    if (!file) return PathKind::missing;
    // Opened, so that a link or junction is followed to what it leads to.
    const win32::Handle handle(::CreateFileW(
        file->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle && ::GetFileInformationByHandle(handle.get(), &info)) {
        attributes = info.dwFileAttributes;
    } else if (!handle) {
        // In use without sharing (a paging file) or not to be opened: its own attributes.
        attributes = ::GetFileAttributesW(file->c_str());
    } else {
        return PathKind::other;  // a device: no file information
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::other;
    return PathKind::file;
}

std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder) {
    std::vector<std::string> names;
    if (!list_folder(folder, [&](const WIN32_FIND_DATAW& data) {
            names.push_back(win32::to_utf8(data.cFileName));
        }))
        return std::nullopt;
    return names;
}

std::optional<std::vector<FolderEntry>> folder_entries(const std::string& folder) {
    std::vector<FolderEntry> entries;
    if (!list_folder(folder, [&](const WIN32_FIND_DATAW& data) {
            entries.push_back({win32::to_utf8(data.cFileName), entry_kind(data)});
        }))
        return std::nullopt;
    return entries;
}

std::optional<FileIdentity> file_identity(const std::string& path) {
    const std::optional<std::wstring> file = api_path(path);
    if (!file) return std::nullopt;
    const win32::Handle handle(
        ::CreateFileW(file->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !::GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
    return FileIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace qvr
