#pragma once
// A program's command-line arguments as UTF-8, whatever the system's code page.

#include <string>
#include <vector>

namespace qvr {

// The arguments after the program's name. POSIX: `argv` as it came (its bytes are the
// names). Windows: read again from the UTF-16 command line, since the C runtime's `argv` is
// in the ANSI code page and turns every letter outside it into '?'; `argc` and `argv` are
// then used only when the system can't split the line.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace qvr
