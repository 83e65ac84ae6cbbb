#include "platform/file_commit.h"

#include <atomic>
#include <string>

#include "platform/temp_files.h"
#include "platform/win32/win32_util.h"

namespace qvr::detail {

namespace {

using win32::Handle;

std::error_code last_error() {
    return win32::make_win32_error(::GetLastError());
}

// A new file beside `path` (same folder, so the final move is a rename on one volume).
Handle create_temp(const std::string& path, std::wstring& temp_path) {
    static std::atomic<unsigned long> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path = win32::to_utf16(temp_path_beside(path, counter++));
        Handle file(::CreateFileW(temp_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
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

}  // namespace

std::error_code commit_file(const std::string& path, WriteMode mode, const FileFiller& fill) {
    std::wstring target;
    try {
        target = win32::to_utf16(path);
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
        file.reset();
        ::DeleteFileW(temp_path.c_str());
        throw;
    }
    if (!error && !::FlushFileBuffers(file.get())) error = last_error();
    file.reset();

    if (!error) {
        // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken, in one
        // step, so no other writer can slip in between a test and the move.
        const DWORD flags = mode == WriteMode::replace
                                ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
                                : MOVEFILE_WRITE_THROUGH;
        if (!::MoveFileExW(temp_path.c_str(), target.c_str(), flags)) {
            const DWORD code = ::GetLastError();
            error = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS
                        ? std::make_error_code(std::errc::file_exists)
                        : win32::make_win32_error(code);
        }
    }
    if (error) {
        ::DeleteFileW(temp_path.c_str());
        return error;
    }
    return {};
}

}  // namespace qvr::detail
