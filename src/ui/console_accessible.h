#pragma once
// What screen readers get of the console: read-only multi-line text, namely the lines it
// shows (the whole of a flood would be too much to hand over on every question).

namespace qvr {

// Lets screen readers ask every console of the program for its text; once is enough, more
// calls do nothing.
void install_console_accessible();

}  // namespace qvr
