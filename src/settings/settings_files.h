#pragma once
// Where the settings live: the file beside the program while the user can write that folder
// (a portable copy), else a file of the user's own (a program installed for everyone, under
// C:\Program Files or /opt), for which the file beside the program is only a starting point.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scan_types.h"

namespace qvr {

// How a save went.
struct SettingsSave {
    std::string failure;               // its description; empty when saved
    std::vector<std::string> notices;  // lines to show the user (a file kept as ".bad")
};

class SettingsFiles {
  public:
    // Whether new files can be made in a folder; asked each time, since an administrator
    // and a user may run the same program.
    using FolderCheck = std::function<bool(const std::string& folder)>;

    // `per_user` empty: no second place, the file beside the program only.
    SettingsFiles(std::string beside_program, std::string per_user);
    SettingsFiles(std::string beside_program, std::string per_user, FolderCheck can_write);

    // Portable (the program's folder can be written, or there is no per-user place): the
    // file beside the program when it loads, else the per-user file when it loads; but when
    // the file beside is read-only and the per-user file was written after it, the per-user
    // file (a save went there, the file beside keeps older choices). Shared:
    // the per-user file whenever it exists (DEFAULTS when it doesn't load); without one,
    // the file beside the program when it loads. Else DEFAULTS.
    ScanConfig load();
    // What the last load() has to tell the user: a file that stands there but was not read,
    // with the reason and its path; entries of a file read that were left out; the per-user
    // file read in place of a read-only file beside the program.
    const std::vector<std::string>& load_notices() const { return load_notices_; }

    // Portable: beside the program, and when that fails (or that file is read-only, which a
    // save never replaces) to the per-user file. Shared: to
    // the per-user file, its folder created as needed. Nothing is written while the choices
    // are still what load() gave from no file of the user's (the starting point, so that
    // nobody keeps an administrator's choices they never made) or in place of a file that
    // did not load (DEFAULTS: that file stays until the user chooses, and the save that
    // replaces it keeps it as ".bad" and says so in a notice). A save that went to the
    // per-user file because the file beside the program could not be written says so in a
    // notice. Only a failed save prints "[!] Config save failed: ..." on standard output.
    SettingsSave save(const ScanConfig& data);

    // Whether the program's folder counts as the settings' place now.
    bool portable() const;

    // Every file the settings are read from or written to (without their ".bad" copies).
    std::vector<std::string> paths() const;

  private:
    std::string beside_program_;
    std::string per_user_;
    FolderCheck can_write_;
    // What load() gave when nothing of it is the user's own yet; none otherwise.
    std::optional<ScanConfig> unchosen_;
    std::vector<std::string> load_notices_;
    // `path` read, its notices kept for load_notices().
    std::optional<ScanConfig> read(const std::string& path);
};

// The per-user settings file on Linux and other XDG desktops:
// <config home>/qvr_v2/qvr_yara_x_config.json, where the config home is `xdg_config_home`
// (the variable XDG_CONFIG_HOME) when that is an absolute path, else `home`/.config: the
// XDG rule ignores a relative value. Empty when there is no absolute place at all.
std::string xdg_settings_path(std::string_view xdg_config_home, std::string_view home);

}  // namespace qvr
