#include "platform/identity.h"

#include "platform/win32/win32_util.h"
// After windows.h: GetUserNameW and its length limit.
#include <lmcons.h>

namespace qvr {

std::optional<std::string> host_name() {
    // The DNS host name, as other tools of a fleet name the machine; asked for its size first.
    DWORD size = 0;
    ::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);
    if (size == 0) return std::nullopt;
    std::wstring name(size, L'\0');
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name.data(), &size) || size == 0)
        return std::nullopt;
    name.resize(size);
    return win32::to_utf8(name);
}

std::optional<std::string> user_name() {
    std::wstring name(UNLEN + 1, L'\0');
    DWORD size = static_cast<DWORD>(name.size());
    if (!::GetUserNameW(name.data(), &size) || size <= 1) return std::nullopt;
    name.resize(size - 1);  // the count includes the NUL
    return win32::to_utf8(name);
}

}  // namespace qvr
