#include "platform/file_commit.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/temp_files.h"
#include "platform/win32/win32_util.h"

namespace qvr::detail {

namespace {

using win32::Handle;

std::error_code last_error() {
    return win32::make_win32_error(::GetLastError());
}

// A new file beside `path` (same folder, so the final move is a rename on one volume),
// opened sharing nothing: until the handle is closed no one else can open it, so neither
// delete it. It is moved or deleted through that very handle (hence DELETE access).
Handle create_temp(const std::string& path, std::wstring& temp_path) {
    static std::atomic<unsigned long> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = win32::file_api_path(temp_path_beside(path, counter++));
        Handle file(::CreateFileW(temp_path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file || ::GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return {};
}

// The temporary file's handle as the filler's output.
class HandleOutput final : public FileOutput {
  public:
    explicit HandleOutput(HANDLE file) : file_(file) {}

    std::error_code write(std::string_view bytes) override {
        while (!bytes.empty()) {
            const DWORD chunk =
                bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
            DWORD written = 0;
            if (!::WriteFile(file_, bytes.data(), chunk, &written, nullptr)) return last_error();
            bytes.remove_prefix(written);
        }
        return {};
    }

  private:
    HANDLE file_;
};

// Moves the open file to `target` (a full path) through its handle.
bool rename_open_file(HANDLE file, const std::wstring& target, bool replace) {
    const std::size_t name_bytes = target.size() * sizeof(wchar_t);
    std::vector<std::byte> buffer(offsetof(FILE_RENAME_INFO, FileName) + name_bytes +
                                  sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, target.c_str(), name_bytes + sizeof(wchar_t));
    return ::SetFileInformationByHandle(file, FileRenameInfo, info,
                                        static_cast<DWORD>(buffer.size())) != 0;
}

// Deletes the open file through its handle: it goes when the handle is closed.
void delete_open_file(HANDLE file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition));
}

}  // namespace

std::error_code commit_file(const std::string& path, WriteMode mode, const FileFiller& fill) {
    std::wstring target;
    try {
        target = win32::file_api_path(path);
    } catch (const std::system_error& e) {
        return e.code();
    }

    std::wstring temp_path;
    Handle file = create_temp(path, temp_path);
    if (!file) return last_error();

    std::error_code error;
    try {
        HandleOutput output(file.get());
        error = fill(output);
    } catch (...) {
        delete_open_file(file.get());
        throw;
    }
    if (!error && !::FlushFileBuffers(file.get())) error = last_error();

    // Moved while still open and shared with no one: no cleanup can take it meanwhile.
    // Without ReplaceIfExists the move fails when the name is taken, in one step, so no
    // other writer can slip in between a test and the move.
    if (!error && !rename_open_file(file.get(), target, mode == WriteMode::replace)) {
        const DWORD code = ::GetLastError();
        error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                    ? std::make_error_code(std::errc::file_exists)
                    : win32::make_win32_error(code);
    }
    if (error) delete_open_file(file.get());
    return error;
}

bool remove_if_abandoned(const std::string& path, std::chrono::seconds min_age) {
    std::wstring wide;
    try {
        wide = win32::file_api_path(path);
    } catch (const std::system_error&) {
        return false;
    }
    // Sharing nothing: this open fails while anyone (a live writer above all) holds it.
    // A link is opened as itself and then left alone.
    Handle file(::CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        ::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return false;
    }
    FILETIME now_time{};
    ::GetSystemTimeAsFileTime(&now_time);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    const unsigned long long now = ticks(now_time);
    const unsigned long long changed = ticks(info.ftLastWriteTime);
    constexpr unsigned long long kTicksPerSecond = 10'000'000;  // 100 ns each
    if (changed > now ||
        now - changed < static_cast<unsigned long long>(min_age.count()) * kTicksPerSecond) {
        return false;
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                        sizeof(disposition)) != 0;
}

}  // namespace qvr::detail
