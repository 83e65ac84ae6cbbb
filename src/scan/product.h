#pragma once
// How the product names itself: in the window, and in the reports the scan engine writes.

#include <string_view>

namespace qvr {

inline constexpr char APP_TITLE[] = "QVR v2 - Quarn Threat Hunter";
inline constexpr char APP_VERSION[] = "3.2.0";
// The settings file's name, wherever it lives.
inline constexpr std::string_view SETTINGS_FILE_NAME = "qvr_yara_x_config.json";

}  // namespace qvr
