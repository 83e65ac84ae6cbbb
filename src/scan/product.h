#pragma once
// How the product names itself: in the window, and in the reports the scan engine writes.

#include <string_view>

namespace qvr {

inline constexpr char APP_TITLE[] = "QVR v2 - Quarn Threat Hunter";
// The project's one version, set in the top CMakeLists.txt (project(... VERSION ...)).
inline constexpr char APP_VERSION[] = QVR_PROJECT_VERSION;
// The settings file's name, wherever it lives.
inline constexpr std::string_view SETTINGS_FILE_NAME = "qvr_yara_x_config.json";

}  // namespace qvr
