#pragma once
// The one conversion between the program's UTF-8 path texts and std::filesystem paths
// (wide on Windows, bytes elsewhere).

#include <filesystem>
#include <string>
#include <string_view>

namespace qvr {

inline std::filesystem::path to_fs_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace qvr
