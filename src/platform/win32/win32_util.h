#pragma once
// Internal to the Windows backend: text crosses to UTF-16 only at the API edge, and Win32
// error codes become std::error_code values that carry the system's own message.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>
#include <system_error>

namespace qvr::win32 {

// Throws std::system_error (ERROR_NO_UNICODE_TRANSLATION) on text that isn't UTF-8: a
// path with its bytes guessed at could name another file.
std::wstring to_utf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view utf16);

// `utf8` as a path for the file API: made full (GetFullPathNameW, against the current
// folder), then in the "\\?\" form when it is long (long_path_form), so the program's own
// files are written and read past MAX_PATH whatever the machine's long-path policy.
// Throws as to_utf16 does.
std::wstring file_api_path(std::string_view utf8);

// Messages from FormatMessageW in UTF-8; the common codes compare equal to their std::errc.
const std::error_category& win32_category();

inline std::error_code make_win32_error(DWORD code) {
    return {static_cast<int>(code), win32_category()};
}

[[noreturn]] inline void throw_win32_error(DWORD code, const std::string& what) {
    throw std::system_error(make_win32_error(code), what);
}

// Owns one kernel handle; closes it on destruction.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : h_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = other.release();
        }
        return *this;
    }

    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr) {
        if (*this) ::CloseHandle(h_);
        h_ = h;
    }

  private:
    HANDLE h_ = nullptr;
};

}  // namespace qvr::win32
