#pragma once
// Standard output made ready for a console program's lines.

namespace qvr {

// Makes standard output fit for unattended use and says whether it shows colours. POSIX:
// SIGPIPE is ignored, so a reader that went away turns writes into errors instead of ending
// the program; Windows: the console takes UTF-8 and ANSI colour sequences. True when
// standard output is a terminal that shows ANSI colours.
bool prepare_console_output();

// Whether standard error is a terminal (a console on Windows), where a line redrawn in
// place can show progress.
bool standard_error_is_terminal();

}  // namespace qvr
