#include "platform/open_folder.h"

#include "platform/paths.h"
#include "platform/win32/win32_util.h"
// windows.h first: shellapi.h needs its definitions.
#include <shellapi.h>

#include <cstdint>

namespace qvr {

// The shell's action answers at once: there is nothing to watch.
bool open_folder(const std::string& path, std::chrono::milliseconds /*watch*/) {
    try {
        // The shell wants backslashes; "C:/reports" may open nothing or the wrong window.
        const std::wstring folder = win32::to_utf16(normalize_path(path, PathStyle::windows));
        const HINSTANCE result =
            ::ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        // Values above 32 mean the shell started the action; the rest are error codes.
        return reinterpret_cast<std::intptr_t>(result) > 32;
    } catch (...) {
        return false;  // nothing to open with
    }
}

}  // namespace qvr
