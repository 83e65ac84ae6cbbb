#include "platform/win32/win32_util.h"
// windows.h first: the shell header needs its definitions.
#include <shellapi.h>

#include "platform/program_arguments.h"

namespace qvr {

std::vector<std::string> program_arguments(int argc, char** argv) {
    // CommandLineToArgvW splits as the C runtime does (quotes, backslashes before a quote).
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return argc < 1 ? std::vector<std::string>{}
                        : std::vector<std::string>(argv + 1, argv + argc);
    }
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(win32::to_utf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

}  // namespace qvr
