#pragma once
// How the product names itself: in the window, and in the reports the scan engine writes.

#include <string_view>

#include "base/product_version.h"

namespace qvr {

// Both from CMake (QVR_PRODUCT_NAME and project(VERSION)), as the Windows version resource.
inline constexpr char APP_TITLE[] = QVR_PRODUCT_NAME;
inline constexpr char APP_VERSION[] = QVR_VERSION;
// The settings file's name, wherever it lives.
inline constexpr std::string_view SETTINGS_FILE_NAME = "qvr_yara_x_config.json";
// Appended to the name of a settings file that did not load when a save replaces it.
inline constexpr std::string_view SETTINGS_KEPT_SUFFIX = ".bad";

}  // namespace qvr
