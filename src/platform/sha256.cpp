#include "platform/sha256.h"

#include <exception>
#include <vector>

#include "platform/regular_file.h"
#include "platform/sha256_engine.h"

namespace qvr {

namespace {

// Between two pieces a stop is seen: well under a millisecond of hashing each.
constexpr std::size_t kPieceBytes = 256 * 1024;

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

std::optional<std::string> file_sha256(const std::string& path, std::stop_token stop) {
    try {
        std::optional<detail::RegularFile> file = detail::RegularFile::open(path);
        if (!file) return std::nullopt;
        detail::Sha256 hash;
        std::vector<char> block(kPieceBytes);
        for (;;) {
            if (stop.stop_requested()) return std::nullopt;
            const std::optional<std::size_t> got = file->read(block.data(), block.size());
            if (!got) return std::nullopt;
            if (*got == 0) break;
            hash.update(block.data(), *got);
        }
        return to_hex(hash.finish());
    } catch (const std::exception&) {
        return std::nullopt;  // no memory for the block, or no hash from the library
    }
}

}  // namespace qvr
