#include "platform/sha256.h"

#include <exception>
#include <vector>

#include "platform/digest_engine.h"
#include "platform/regular_file.h"

namespace qvr {

namespace {

// Between two pieces a stop is seen: well under a millisecond of hashing each.
constexpr std::size_t kPieceBytes = 256 * 1024;

}  // namespace

namespace detail {

std::string to_hex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0f];
    }
    return out;
}

}  // namespace detail

std::string sha256_hex(std::string_view bytes) {
    detail::Digest hash(detail::DigestKind::sha256);
    hash.update(bytes.data(), bytes.size());
    return hash.finish_hex();
}

std::optional<std::string> file_sha256(const std::string& path, std::stop_token stop) {
    try {
        std::optional<detail::RegularFile> file = detail::RegularFile::open(path);
        if (!file) return std::nullopt;
        detail::Digest hash(detail::DigestKind::sha256);
        std::vector<char> block(kPieceBytes);
        for (;;) {
            if (stop.stop_requested()) return std::nullopt;
            const std::optional<std::size_t> got = file->read(block.data(), block.size());
            if (!got) return std::nullopt;
            if (*got == 0) break;
            hash.update(block.data(), *got);
        }
        return hash.finish_hex();
    } catch (const std::exception&) {
        return std::nullopt;  // no memory for the block, or no hash from the library
    }
}

}  // namespace qvr
