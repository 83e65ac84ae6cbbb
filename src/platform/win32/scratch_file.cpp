/*
 * Keeps temporary data in one file in the system's temporary folder, opened so that nothing else
 * can open it and gone once its handle is closed. The factory tries new names until a file is
 * created, then passes the open handle to the object that owns it. Reads and writes give an
 * explicit offset with each system call and loop until the whole range has moved.
 */
#include "platform/scratch_file.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/win32/win32_util.h"

namespace qvr {

namespace {

// Positional reads and writes on a handle opened for synchronous use: the offset travels in
// the OVERLAPPED, so readers on other threads never move a shared file pointer.
OVERLAPPED at(std::uint64_t offset) {
    // An offset of 0x100000005 is split into Offset 5 and OffsetHigh 1.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return where;
}

constexpr std::size_t kMaxIo = 1u << 30;  // one call moves at most this much

class SystemScratchFile final : public ScratchFile {
  public:
    // Takes ownership of the handle, which must be valid because the destructor closes it
    // unchecked.
    explicit SystemScratchFile(HANDLE file) : file_(file) {}
    ~SystemScratchFile() override { ::CloseHandle(file_); }
    bool write(std::uint64_t offset, const char* data, std::size_t size) override;
    bool read(std::uint64_t offset, char* out, std::size_t size) const override;

  private:
    HANDLE file_;
};

}  // namespace

std::unique_ptr<ScratchFile> ScratchFile::create() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    // A result above MAX_PATH is the size needed, and the buffer then holds no path.
    if (length == 0 || length > MAX_PATH) return nullptr;
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::wstring path =
            std::wstring(folder) + L"qvr-scratch-" + std::to_wstring(::GetCurrentProcessId()) +
            L"-" + std::to_wstring(serial++) + L"-" + std::to_wstring(::GetTickCount64()) + L".tmp";
        // Shares nothing and is deleted with its last handle, a crash included.
        const HANDLE file =
            ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) return std::make_unique<SystemScratchFile>(file);
        // Only a taken name is worth another try; a missing folder or denied access would fail the
        // same way each time.
        if (::GetLastError() != ERROR_FILE_EXISTS) return nullptr;
    }
    return nullptr;
}

bool SystemScratchFile::write(std::uint64_t offset, const char* data, std::size_t size) {
    const HANDLE file = file_;
    while (size > 0) {
        OVERLAPPED where = at(offset);
        DWORD done = 0;
        const DWORD want = static_cast<DWORD>(std::min(size, kMaxIo));
        if (!::WriteFile(file, data, want, &done, &where) || done == 0) return false;
        data += done;
        size -= done;
        offset += done;
    }
    return true;
}

bool SystemScratchFile::read(std::uint64_t offset, char* out, std::size_t size) const {
    const HANDLE file = file_;
    while (size > 0) {
        OVERLAPPED where = at(offset);
        DWORD done = 0;
        const DWORD want = static_cast<DWORD>(std::min(size, kMaxIo));
        // Running past the end is a failure: with 100 bytes in the file, reading 50 at offset 80
        // copies 20, then gets nothing and returns false with `out` partly filled.
        if (!::ReadFile(file, out, want, &done, &where) || done == 0) return false;
        out += done;
        size -= done;
        offset += done;
    }
    return true;
}

}  // namespace qvr
