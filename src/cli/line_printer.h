#pragma once
// The console's messages on standard output, one message a line as the window shows them,
// in the window's tag colours when asked to.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scan_types.h"

namespace qvr::cli {

// Whether to colour: only on a terminal, and only while NO_COLOR is unset or empty.
bool use_colour(bool is_terminal, const char* no_color);

class LinePrinter {
  public:
    LinePrinter(std::FILE* out, bool colour) : out_(out), colour_(colour) {}

    // Writes the messages (the done marker prints nothing) and flushes once, so a reader
    // sees lines as they come. A reader that went away (a closed pipe) ends the writing,
    // never the scan.
    void print(const std::vector<ConsoleMessage>& messages);
    // One plain line.
    void print_line(std::string_view text);

    // The messages as print() writes them.
    std::string text_of(const std::vector<ConsoleMessage>& messages) const;
    // Writes `text` and flushes; false once the reader has gone (nothing is written then).
    bool write_out(std::string_view text);

  private:
    std::FILE* out_;
    bool colour_;
    bool broken_ = false;
};

}  // namespace qvr::cli
