#include "platform/folder_entries.h"

#include <string_view>
#include <system_error>

#include "platform/win32/win32_util.h"

namespace qvr {

std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder) {
    std::wstring pattern;
    try {
        pattern = win32::file_api_path(folder.empty() ? std::string(".") : folder);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data{};
    const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                           FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<std::string> names;
    do {
        const std::wstring_view name(data.cFileName);
        if (name == L"." || name == L"..") continue;
        names.push_back(win32::to_utf8(name));
    } while (::FindNextFileW(find, &data));
    const DWORD last = ::GetLastError();
    ::FindClose(find);
    if (last != ERROR_NO_MORE_FILES) return std::nullopt;
    return names;
}

}  // namespace qvr
