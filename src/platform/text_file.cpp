#include "platform/text_file.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file_commit.h"
#include "platform/fs_path.h"
#include "platform/temp_files.h"

namespace qvr {

namespace {

// Collects the composer's text in a block, with the style's line separators, and hands
// each full block to the file; after the first failed write it only drops what comes.
class FileSink final : public TextSink {
  public:
    FileSink(detail::FileOutput& output, PathStyle style)
        : output_(output), separator_(line_separator(style)) {
        buffer_.reserve(WRITE_BUFFER_BYTES);
    }

    void write(std::string_view text) override {
        if (separator_ == "\n") {
            append(text);
            return;
        }
        for (std::size_t from = 0; from < text.size();) {
            const std::size_t line_end = text.find('\n', from);
            append(text.substr(from, line_end - from));
            if (line_end == std::string_view::npos) break;
            append(separator_);
            from = line_end + 1;
        }
    }

    // Writes what is left; the first failure of the whole file, or none.
    std::error_code finish() {
        flush();
        return error_;
    }

  private:
    void append(std::string_view bytes) {
        while (!bytes.empty() && !error_) {
            // A piece of a block or more goes as it is, uncopied (a whole text on Linux).
            if (buffer_.empty() && bytes.size() >= WRITE_BUFFER_BYTES) {
                error_ = output_.write(bytes);
                return;
            }
            const std::size_t n = std::min(bytes.size(), WRITE_BUFFER_BYTES - buffer_.size());
            buffer_.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
            if (buffer_.size() == WRITE_BUFFER_BYTES) flush();
        }
    }

    void flush() {
        if (!error_ && !buffer_.empty()) error_ = output_.write(buffer_);
        buffer_.clear();
    }

    detail::FileOutput& output_;
    std::string_view separator_;
    std::string buffer_;
    std::error_code error_;
};

}  // namespace

std::error_code detail::stream_into(FileOutput& output, const TextComposer& compose,
                                    PathStyle style) {
    FileSink sink(output, style);
    compose(sink);
    return sink.finish();
}

std::error_code write_text_file(const std::string& path, const TextComposer& compose,
                                WriteMode mode, PathStyle style) {
    // Leftovers of a writer of ours that ended mid-write (the window may close while a
    // report is written) go before a new file is written into the folder.
    remove_stale_temp_files(path);
    return detail::commit_file(path, mode, [&](detail::FileOutput& output) {
        return detail::stream_into(output, compose, style);
    });
}

std::error_code write_text_file(const std::string& path, std::string_view text, WriteMode mode,
                                PathStyle style) {
    return write_text_file(
        path, [text](TextSink& out) { out.write(text); }, mode, style);
}

std::optional<std::string> read_file_bytes(const std::string& path) {
    // Through a UTF-8 path object, so that Windows opens the file by its wide name.
    std::ifstream in(to_fs_path(path), std::ios::binary);
    if (!in) return std::nullopt;
    try {
        // A read error (a folder, for one) throws from inside the stream buffer.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace qvr
