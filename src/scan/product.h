#pragma once
// How the product names itself: in the window, and in the reports the scan engine writes.

namespace qvr {

inline constexpr char APP_TITLE[] = "QVR v2 - Quarn Threat Hunter";
inline constexpr char APP_VERSION[] = "3.2.0";

}  // namespace qvr
