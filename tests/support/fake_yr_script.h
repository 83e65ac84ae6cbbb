#pragma once
// fake_yr scripts written into a test's folder.
// fake_yr (tools/fake_yr) plays back the script named by its target argument; the script
// format is described at the top of tools/fake_yr/fake_yr.cpp.

#include <initializer_list>
#include <string>
#include <string_view>

#include "temp_dir.h"

namespace qvr::test {

// Path of the built fake_yr executable.
inline std::string fake_yr_path() {
    return FAKE_YR_PATH;
}

// Writes a fake_yr script of the given command lines as the file `name` in `dir`; pass the
// returned path as a scan target.
inline std::string write_fake_yr_script(const TempDir& dir, std::string_view name,
                                        std::initializer_list<std::string_view> commands) {
    std::string text;
    for (std::string_view command : commands) {
        text += command;
        text += '\n';
    }
    return write_file(dir, name, text);
}

}  // namespace qvr::test
