/*
 * Renders console messages as text, with ANSI colours if asked, and writes it to a C stream.
 * Rendering touches no stream and changes no state, so text_of() can run on one thread while
 * another calls write_out() with the result. The first failed write or flush is remembered and
 * ends all later output.
 */
#include "cli/line_printer.h"

namespace qvr::cli {
namespace {

// The window's tag colours in the 16 ANSI colours most terminals share.
std::string_view colour_of(MessageTag tag) {
    switch (tag) {
        case MessageTag::match:
            return "\x1b[91m";  // red
        case MessageTag::notice:
            return "\x1b[92m";  // green
        case MessageTag::info:
            return "\x1b[94m";  // blue
        case MessageTag::warning:
            return "\x1b[93m";  // yellow
        case MessageTag::header:
            return "\x1b[95m";  // purple
        case MessageTag::none:
            break;
    }
    // An empty colour means plain text: text_of() then adds no escape codes, not even the reset.
    return {};
}

constexpr std::string_view kReset = "\x1b[0m";

}  // namespace

bool use_colour(bool is_terminal, const char* no_color) {
    return is_terminal && (no_color == nullptr || *no_color == '\0');
}

std::string LinePrinter::text_of(const std::vector<ConsoleMessage>& messages) const {
    std::string out;
    for (const ConsoleMessage& message : messages) {
        if (message.done) continue;
        const std::string_view colour = colour_ ? colour_of(message.tag) : std::string_view();
        // Coloured line by line, so a pager or a cut keeps each line's colour whole.
        std::string_view text = message.text;
        // Each message ends with a newline of its own, so "a\nb" gives two lines, and an empty
        // message or one ending in '\n' gives an empty line, left without colour codes.
        for (;;) {
            const std::size_t end = text.find('\n');
            const std::string_view line = text.substr(0, end);
            if (!colour.empty() && !line.empty()) {
                out.append(colour).append(line).append(kReset);
            } else {
                out.append(line);
            }
            out += '\n';
            if (end == std::string_view::npos) break;
            text.remove_prefix(end + 1);
        }
    }
    return out;
}

bool LinePrinter::write_out(std::string_view text) {
    // Once set, broken_ is not cleared, so the stream isn't touched again.
    if (broken_) return false;
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), out_) != text.size())
        broken_ = true;
    if (!broken_ && std::fflush(out_) != 0) broken_ = true;
    return !broken_;
}

void LinePrinter::print(const std::vector<ConsoleMessage>& messages) {
    write_out(text_of(messages));
}

void LinePrinter::print_line(std::string_view text) {
    print({ConsoleMessage{MessageTag::none, std::string(text)}});
}

}  // namespace qvr::cli
