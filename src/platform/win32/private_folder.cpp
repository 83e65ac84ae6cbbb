#include "platform/private_folder.h"

#include <windows.h>

#include <sddl.h>

#include <memory>
#include <vector>

#include "platform/win32/win32_util.h"

namespace qvr {

namespace {

// "D:P(A;OICI;FA;;;<this user's SID>)": a protected list (nothing inherited from the
// parent) that grants this user everything, on the folder and on what is made in it, and
// no one else anything.
std::error_code owner_only_descriptor(PSECURITY_DESCRIPTOR& descriptor) {
    HANDLE raw_token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token))
        return win32::make_win32_error(::GetLastError());
    const win32::Handle token(raw_token);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return win32::make_win32_error(::GetLastError());
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    LPWSTR sid_text = nullptr;
    if (!::ConvertSidToStringSidW(user->User.Sid, &sid_text))
        return win32::make_win32_error(::GetLastError());
    const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid_text + L")";
    ::LocalFree(sid_text);
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        return win32::make_win32_error(::GetLastError());
    return {};
}

}  // namespace

std::error_code make_private_folder(const std::string& path) {
    std::wstring wide;
    try {
        wide = win32::file_api_path(path);
    } catch (const std::system_error& e) {
        return e.code();
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (const std::error_code error = owner_only_descriptor(descriptor)) return error;
    const std::unique_ptr<void, decltype(&::LocalFree)> owned(descriptor, &::LocalFree);
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    // Like CREATE_NEW for a file: fails on any existing name.
    if (!::CreateDirectoryW(wide.c_str(), &attributes)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
            return std::make_error_code(std::errc::file_exists);
        return win32::make_win32_error(code);
    }
    return {};
}

}  // namespace qvr
