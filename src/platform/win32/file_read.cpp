/*
 * Reads disk files through Win32 handles in two ways. RegularFile keeps a file open, so that its
 * size and time can be taken and its bytes read piece by piece; read_regular_file returns the
 * whole content at once, up to a cap. Both convert the path first, let others read, write and
 * delete the file meanwhile, and turn down a handle that is not of the disk type.
 */
#include "platform/regular_file.h"

#include <algorithm>
#include "platform/text_file.h"
#include "platform/win32/win32_util.h"

namespace qvr {

namespace detail {

std::optional<RegularFile> RegularFile::open(const std::string& path, Failure* why) {
    // Lets the code below set a reason even when the caller passed null; on success the caller's
    // value stays untouched.
    Failure ignored{};
    Failure& failure = why ? *why : ignored;
    std::wstring wide;
    try {
        wide = win32::file_api_path(path);
    } catch (const std::system_error&) {
        failure = Failure::missing;
        return std::nullopt;
    }
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder can't be opened at all; a pipe or a
    // device opens without waiting and is told apart by its type.
    win32::Handle file(::CreateFileW(wide.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        switch (::GetLastError()) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
                failure = Failure::missing;
                break;
            case ERROR_ACCESS_DENIED:
            case ERROR_SHARING_VIOLATION:
                failure = Failure::denied;
                break;
            default:
                failure = Failure::other;
                break;
        }
        return std::nullopt;
    }
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        failure = Failure::not_regular;
        return std::nullopt;
    }
    // Ownership moves to the RegularFile, whose destructor closes the handle; release keeps the
    // local from closing it too.
    return RegularFile(reinterpret_cast<std::intptr_t>(file.release()));
}

std::optional<RegularFile::Stamp> RegularFile::stamp() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), &info))
        return std::nullopt;
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // 100-nanosecond ticks since 1601-01-01 UTC.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime;
    constexpr std::int64_t kTicksPerSecond = 10'000'000;
    constexpr std::int64_t kSeconds1601To1970 = 11'644'473'600;
    // Whole seconds since 1970, the fraction dropped: 116,444,736,015,000,000 ticks are
    // 11,644,473,601 seconds, which gives 1. Two writes within one second can therefore show the
    // same time.
    return Stamp{size, static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSeconds1601To1970};
}

RegularFile::RegularFile(RegularFile&& other) noexcept : handle_(other.handle_) {
    // -1 marks an object that holds nothing, so the handle is closed once, by the new owner.
    other.handle_ = -1;
}

RegularFile::~RegularFile() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// One call reads at most 1 GiB and may return less than asked, so a caller that wants everything
// repeats it. Zero for a non-empty request means the end of the file; nullopt means the read
// failed.
std::optional<std::size_t> RegularFile::read(char* buffer, std::size_t size) {
    DWORD n = 0;
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer,
                    size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size), &n, nullptr)) {
        return std::nullopt;
    }
    return n;
}

}  // namespace detail

std::optional<std::string> read_regular_file(const std::string& path, std::size_t max_bytes) {
    std::wstring wide;
    try {
        wide = win32::file_api_path(path);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder can't be opened at all.
    win32::Handle file(::CreateFileW(wide.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
    LARGE_INTEGER size{};
    // Turns down a file already over the cap before any buffer is allocated for it.
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
        static_cast<unsigned long long>(size.QuadPart) > max_bytes) {
        return std::nullopt;
    }
    // Room for the file as it is now and one byte more, grown as needed up to one byte past
    // the cap: the file may grow while it is read, and that byte tells.
    const std::size_t limit = max_bytes + 1;
    // With a cap of 10, a 10-byte file gets 11 bytes: one read fills 10, the next returns 0 and
    // ends the loop. Without the spare byte, a full buffer could not tell a file at the cap from a
    // longer one.
    std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(size.QuadPart) + 1, limit),
                      '\0');
    std::size_t got = 0;
    while (got < limit) {
        // Reached only when the file grew after its size was taken. From 3 bytes under a cap of 10
        // the buffer goes 4, 8, 11.
        if (got == bytes.size()) bytes.resize(std::min(limit, bytes.size() * 2));
        const std::size_t want = bytes.size() - got;
        DWORD n = 0;
        if (!::ReadFile(file.get(), bytes.data() + got,
                        want > (1u << 30) ? (1u << 30) : static_cast<DWORD>(want), &n, nullptr)) {
            return std::nullopt;
        }
        if (n == 0) break;
        got += n;
    }
    // The extra byte was filled, so the file outgrew the cap during the read; nothing is returned
    // rather than a cut-off content.
    if (got > max_bytes) return std::nullopt;
    // Drops the unused zero bytes at the end, also when the file shrank meanwhile.
    bytes.resize(got);
    return bytes;
}

}  // namespace qvr
