#pragma once
// The scan options in the settings file: one "options" object, written only when an option
// is set, so a file without options reads as it always did. Members this version does not
// know (a newer version's) are kept when the file is saved again.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "scan/scan_options.h"

namespace qvr {

using SettingsJson = nlohmann::ordered_json;

// Lays the "options" object over `options`; each member of the wrong type is left out and
// named in `refused` ("options.threads: not a whole number"), its default kept. Values are
// taken as written: Start checks them and says what is wrong.
void read_options(const SettingsJson& object, ScanOptions& options,
                  std::vector<std::string>& refused);

// The "options" object for `options`, the members of `kept` that this version does not know
// appended after them; null when there is nothing to write.
SettingsJson options_json(const ScanOptions& options, const SettingsJson& kept);

// The members of a settings object that this version does not know, in their order, and
// within "options" likewise; what a save carries over from the file it replaces.
struct UnknownSettings {
    SettingsJson top = SettingsJson::object();
    SettingsJson options = SettingsJson::object();
};
UnknownSettings unknown_settings(const SettingsJson& object);

}  // namespace qvr
