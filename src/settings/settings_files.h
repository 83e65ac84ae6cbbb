#pragma once
// Where the settings live: the file beside the program, or a per-user copy when the
// program's folder can't be written (a program installed under C:\Program Files).

#include <string>

#include "scan/scan_types.h"

namespace qvr {

class SettingsFiles {
  public:
    // `per_user` empty: no second place, the file beside the program only.
    SettingsFiles(std::string beside_program, std::string per_user);

    // The file beside the program whenever it exists and loads; else the per-user file
    // when it loads; else DEFAULTS.
    ScanConfig load() const;

    // Saves beside the program; when that fails, to the per-user file, its folder created
    // as needed. Only when both fail is the line "[!] Config save failed: ..." printed on
    // standard output; the failure's description is returned, empty when saved.
    std::string save(const ScanConfig& data) const;

  private:
    std::string beside_program_;
    std::string per_user_;
};

}  // namespace qvr
