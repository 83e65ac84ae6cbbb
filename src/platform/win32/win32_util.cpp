/*
 * Converts text between UTF-8 and UTF-16, prepares paths for the file API and gives Win32 error
 * codes their messages and portable meanings. Paths and messages both pass through the two
 * conversions, which ask for the length first and then fill a string of that size. Malformed text
 * makes the conversion to UTF-16 throw, while the one to UTF-8 puts a replacement in its place.
 */
#include "platform/win32/win32_util.h"

#include <climits>

#include "platform/long_path.h"

namespace qvr::win32 {

namespace {

// The conversion functions take an int length and read -1 as "ends at a null", so a plain cast of
// a huge size could change its meaning. Text past INT_MAX throws instead.
int checked_length(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw_win32_error(ERROR_BUFFER_OVERFLOW, "text");
    return static_cast<int>(size);
}

class Win32Category : public std::error_category {
  public:
    const char* name() const noexcept override { return "win32"; }

    std::string message(int code) const override {
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores a pointer to its own buffer
        // here, hence the cast of the address below. Inserts are ignored because no arguments are
        // passed for them.
        wchar_t* buffer = nullptr;
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
        // A code the system has no text for still gets a readable message, such as "Windows error
        // 99999".
        if (length == 0 || buffer == nullptr) return "Windows error " + std::to_string(code);
        std::wstring text(buffer, length);
        ::LocalFree(buffer);
        // The system's messages end in a line break.
        while (!text.empty() &&
               (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
            text.pop_back();
        }
        // Some messages hold an insert ("Bad EXE format for %1."): it names the program,
        // which the caller's text names already.
        for (std::size_t at; (at = text.find(L"%1")) != std::wstring::npos;)
            text.replace(at, 2, L"the program");
        return to_utf8(text);
    }

    std::error_condition default_error_condition(int code) const noexcept override {
        // Codes above INT_MAX are held as negative ints; the cast back restores the DWORD the
        // constants are compared with.
        switch (static_cast<DWORD>(code)) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
            case ERROR_INVALID_DRIVE:
                return std::errc::no_such_file_or_directory;
            case ERROR_ACCESS_DENIED:
                return std::errc::permission_denied;
            // CreateDirectoryW reports a taken name with the first code and CreateFileW with the
            // second under CREATE_NEW; a caller can test for one condition.
            case ERROR_ALREADY_EXISTS:
            case ERROR_FILE_EXISTS:
                return std::errc::file_exists;
            case ERROR_DISK_FULL:
            case ERROR_HANDLE_DISK_FULL:
                return std::errc::no_space_on_device;
            case ERROR_INVALID_NAME:
            case ERROR_INVALID_PARAMETER:
                return std::errc::invalid_argument;
            case ERROR_BAD_EXE_FORMAT:
                return std::errc::executable_format_error;
            case ERROR_NOT_ENOUGH_MEMORY:
            case ERROR_OUTOFMEMORY:
                return std::errc::not_enough_memory;
            case ERROR_BROKEN_PIPE:
                return std::errc::broken_pipe;
            default:
                // An unlisted code keeps its own value and category, so it equals no std::errc.
                return {code, *this};
        }
    }
};

}  // namespace

// Error codes compare categories by address, so the whole program has to share this one object.
const std::error_category& win32_category() {
    // Never destroyed: a scan worker the program does not wait for may still turn a failed
    // write into an error while the program exits.
    static const Win32Category& category = *new Win32Category;
    return category;
}

std::wstring to_utf16(std::string_view utf8) {
    // The system call treats a zero length as an error, so empty text is answered before it.
    if (utf8.empty()) return {};
    const int size = checked_length(utf8.size());
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0) throw_win32_error(::GetLastError(), std::string(utf8));
    // The length was given explicitly, so the count has no terminator in it: "é", two bytes in
    // UTF-8, gives 1.
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, result.data(), length);
    return result;
}

std::string to_utf8(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int size = checked_length(utf16.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string result(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, result.data(), length, nullptr, nullptr);
    return result;
}

std::wstring file_api_path(std::string_view utf8) {
    const std::wstring wide = to_utf16(utf8);
    // Asked with no buffer, it returns the size with the terminator, and on success the length
    // without it: 5 and then 4 for "C:\a".
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return wide;
    std::wstring full(size, L'\0');
    const DWORD got = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    // The current folder belongs to the whole process and may change between the calls, making a
    // relative path's full form longer than the buffer. The path is then used as it was given.
    if (got == 0 || got >= size) return wide;
    full.resize(got);
    // long_path_form works on UTF-8, so the full path goes there and back.
    return to_utf16(long_path_form(to_utf8(full), PathStyle::windows));
}

}  // namespace qvr::win32
