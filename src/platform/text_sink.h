#pragma once
// Where a composer writes text piece by piece, line breaks as "\n": a string, or a file
// being written (see write_text_file), so a large document never has to be held whole.

#include <functional>
#include <string>
#include <string_view>

namespace qvr {

class TextSink {
  public:
    virtual void write(std::string_view text) = 0;

    TextSink& operator<<(std::string_view text) {
        write(text);
        return *this;
    }
    TextSink& operator<<(char c) {
        write(std::string_view(&c, 1));
        return *this;
    }

  protected:
    TextSink() = default;
    TextSink(const TextSink&) = default;
    TextSink& operator=(const TextSink&) = default;
    ~TextSink() = default;
};

// Appends to a string, as written.
class StringSink final : public TextSink {
  public:
    explicit StringSink(std::string& out) : out_(out) {}
    void write(std::string_view text) override { out_ += text; }

  private:
    std::string& out_;
};

// Writes a whole document into the sink it is given. It may be called more than once (a
// name that turns out to be taken is tried again under another), and must write the same
// text each time.
using TextComposer = std::function<void(TextSink&)>;

// What `compose` writes, as one string.
inline std::string compose_to_string(const TextComposer& compose) {
    std::string text;
    StringSink sink(text);
    compose(sink);
    return text;
}

}  // namespace qvr
