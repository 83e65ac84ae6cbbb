#pragma once
// Internal to the platform layer: the incremental hashes behind sha256.h and
// file_evidence.h, from OpenSSL's libcrypto (posix/) or Windows' CNG (win32/), each backend
// in digest_engine.cpp.

#include <cstddef>
#include <memory>
#include <string>

namespace qvr::detail {

enum class DigestKind { md5, sha1, sha256 };

class Digest {
  public:
    // Throws std::runtime_error when the library can't set up the hash.
    explicit Digest(DigestKind kind);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(const void* data, std::size_t size);
    // Once, after the last update: lower-case hexadecimal digits.
    std::string finish_hex();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Lower-case hexadecimal digits of `size` bytes.
std::string to_hex(const unsigned char* bytes, std::size_t size);

}  // namespace qvr::detail
