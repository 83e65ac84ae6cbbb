#include "platform/process_info.h"

#include "platform/win32/win32_util.h"

namespace qvr {

unsigned long current_process_id() {
    return ::GetCurrentProcessId();
}

bool process_exists(unsigned long pid) {
    win32::Handle process(
        ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    // Access denied: it runs, as another user's process.
    if (!process) return ::GetLastError() != ERROR_INVALID_PARAMETER;
    // A handle held elsewhere keeps an ended process's id from reuse: it is gone all the same.
    return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

std::string machine_name() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size)) return {};
    return win32::to_utf8(std::wstring_view(name, size));
}

}  // namespace qvr
