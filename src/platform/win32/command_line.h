#pragma once
// The Windows command line for an argument list. Windows passes a child one string, and the
// child's C runtime (or CommandLineToArgvW) splits it again; this writes that string so the
// split gives back exactly the arguments given. Pure text work, so it is built and tested on
// every platform.

#include <string>
#include <vector>

namespace qvr {

// argv[0] is the program: quoted when it holds a space or a tab (or is empty), never
// escaped, because the program name is split by its own rule (up to the closing quotation
// mark, backslashes taken literally). Throws std::system_error (std::errc::invalid_argument)
// when argv is empty or argv[0] holds a quotation mark, which no Windows file name can.
// Every further argument is quoted when it is empty or holds a space, tab, line feed,
// vertical tab or quotation mark; inside quotes a quotation mark is written \" and the
// backslashes before a quotation mark (also before the closing one) are doubled.
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace qvr
