#include "platform/sha256.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/sha256_engine.h"

namespace qvr {

namespace {

std::string to_hex(const detail::Sha256::Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (const unsigned char byte : digest) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0f];
    }
    return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    detail::Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    return to_hex(hash.finish());
}

std::optional<std::string> file_sha256(const std::string& path) {
    try {
        // Through a UTF-8 path object, so that Windows opens the file by its wide name.
        const std::u8string utf8(path.begin(), path.end());
        std::ifstream in(std::filesystem::path(utf8), std::ios::binary);
        if (!in) return std::nullopt;
        detail::Sha256 hash;
        std::vector<char> block(64 * 1024);
        while (in) {
            in.read(block.data(), static_cast<std::streamsize>(block.size()));
            hash.update(block.data(), static_cast<std::size_t>(in.gcount()));
        }
        // The loop ends at the end of the file (eof) or on a read error (bad).
        if (in.bad()) return std::nullopt;
        return to_hex(hash.finish());
    } catch (const std::exception&) {
        // A folder, for one, fails inside the stream buffer.
        return std::nullopt;
    }
}

}  // namespace qvr
