/*
 * Asks Windows for the program's folder, the user's profile folder and the desktop, and returns
 * them as UTF-8. The first two come back empty when Windows gives no answer; the desktop then
 * falls back to a folder under the profile.
 */
#include "platform/win32/win32_util.h"
// windows.h first: the shell headers need its definitions.
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include "platform/desktop_folder.h"
#include "platform/paths.h"

namespace qvr {

std::string app_base_path() {
    // No fixed limit: the executable may lie on a path longer than MAX_PATH.
    std::wstring module(MAX_PATH, L'\0');
    // A full buffer means the path was cut off, since a complete one returns a length below the
    // buffer's size. The size doubles from 260 on, and 66560 is the last one tried.
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
        if (n == 0) return {};
        if (n < module.size()) {
            module.resize(n);
            break;
        }
        if (module.size() >= 65536) return {};  // longer than any Windows path
        module.resize(module.size() * 2);
    }
    const auto separator = module.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return {};
    std::wstring folder = module.substr(0, separator);
    // For "C:\app.exe" the cut leaves "C:", which becomes "C:\".
    if (folder.size() == 2 && folder[1] == L':') folder += L'\\';  // "C:" alone is relative
    return win32::to_utf8(folder);
}

std::string home_dir() {
    std::wstring profile(MAX_PATH, L'\0');
    DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", profile.data(),
                                        static_cast<DWORD>(profile.size()));
    // When the buffer is too small, the result counts the terminator: a value of 300 characters
    // returns 301 here and 300 from the second call.
    if (n >= profile.size()) {
        profile.resize(n);
        n = ::GetEnvironmentVariableW(L"USERPROFILE", profile.data(),
                                      static_cast<DWORD>(profile.size()));
    }
    // Zero means the variable is unset or empty; a result still too large means it grew between
    // the two calls. Both go on to ask the shell.
    if (n > 0 && n < profile.size()) {
        profile.resize(n);
        return win32::to_utf8(profile);
    }

    wchar_t* known = nullptr;
    std::string result;
    // The shell allocates the string, and the caller must free it even after a failure;
    // CoTaskMemFree accepts null.
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, &known))) {
        result = win32::to_utf8(known);
    }
    ::CoTaskMemFree(known);
    return result;
}

std::string desktop_dir() {
    wchar_t* known = nullptr;
    std::string result;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Desktop, KF_FLAG_DEFAULT, nullptr, &known)))
        result = win32::to_utf8(known);
    ::CoTaskMemFree(known);
    return result.empty() ? join_path(home_dir(), "Desktop") : result;
}

}  // namespace qvr
