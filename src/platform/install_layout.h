#pragma once
// Where the program finds its data: beside itself (a portable folder: the Windows zip, a build
// folder) or, when installed under a prefix (<prefix>/bin/qvr_v2 with
// <prefix>/share/qvr_v2/), in the prefix's data folder. An installed program's own folder
// belongs to the package manager: its settings are kept per user only, for root as well.

#include <string>

namespace qvr {

inline constexpr const char* LOGO_FILE_NAME = "cert_logo.png";

struct InstallLayout {
    std::string data_dir;    // where cert_logo.png is (or would be) found
    bool installed = false;  // data from <prefix>/share/qvr_v2, not from beside the program
};

// The logo beside the program wins; else <program_dir>/../share/qvr_v2 when the logo is there;
// else the program's folder (portable, the logo missing).
InstallLayout install_layout(const std::string& program_dir);

}  // namespace qvr
