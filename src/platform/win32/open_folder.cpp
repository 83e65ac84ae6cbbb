#include "platform/open_folder.h"

#include "platform/paths.h"
#include "platform/win32/win32_util.h"
// windows.h first: shellapi.h needs its definitions.
#include <shellapi.h>

namespace qvr {

void open_folder(const std::string& path) {
    try {
        // The shell wants backslashes; "C:/reports" may open nothing or the wrong window.
        const std::wstring folder = win32::to_utf16(normalize_path(path, PathStyle::windows));
        ::ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    } catch (...) {
        // Nothing to open with; the caller shows nothing either way.
    }
}

}  // namespace qvr
