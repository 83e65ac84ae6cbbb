#include "platform/file_hold.h"

#include <windows.h>

#include <system_error>

#include "platform/win32/win32_util.h"

namespace qvr {

std::optional<FileHold> FileHold::take(const std::string& path) {
    std::wstring wide;
    try {
        wide = win32::file_api_path(path);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    // Readers (the scanner) may open it; no one may delete it while it is held, and the
    // clean-up's open, which shares nothing, fails.
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    return FileHold(reinterpret_cast<std::intptr_t>(file));
}

FileHold::~FileHold() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace qvr
