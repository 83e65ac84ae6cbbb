#pragma once
// A throw-away folder for a test, and files written into it.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/fs_path.h"

namespace qvr::test {

// A new empty folder under the system's temporary folder, removed with its contents when
// the object goes. Paths are handed out as UTF-8 strings, as the application uses them.
class TempDir {
  public:
    TempDir() {
        std::random_device random;
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = base / ("qvr_test_" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("can't create a temporary folder");
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return to_utf8(path_); }
    // `name` inside the folder (not created).
    std::string file(std::string_view name) const { return to_utf8(path_ / name); }
    // How many files and folders it holds.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(path_),
                                                      std::filesystem::directory_iterator()));
    }

  private:
    std::filesystem::path path_;
};

// Writes `text` as the file `name` in `dir`, bytes exactly as given; returns its path.
inline std::string write_file(const TempDir& dir, std::string_view name, std::string_view text) {
    const std::string path = dir.file(name);
    std::ofstream out(to_fs_path(path), std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("can't write " + path);
    return path;
}

}  // namespace qvr::test
