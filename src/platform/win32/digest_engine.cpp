/*
 * Computes an MD5, SHA-1 or SHA-256 digest through Windows CNG. The constructor opens a provider
 * and a hash object, update feeds that object as many pieces as the caller has, and finish_hex
 * ends the calculation and returns the result as text. A CNG call that fails on this path becomes
 * a std::runtime_error.
 */
#include "platform/digest_engine.h"

#include "platform/win32/win32_util.h"
// After windows.h, which it needs.
#include <bcrypt.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvr::detail {

namespace {

void check(NTSTATUS status, const char* what) {
    if (!BCRYPT_SUCCESS(status))
        throw std::runtime_error(std::string("hash (CNG) failed: ") + what);
}

LPCWSTR algorithm(DigestKind kind) {
    switch (kind) {
        case DigestKind::md5:
            return BCRYPT_MD5_ALGORITHM;
        case DigestKind::sha1:
            return BCRYPT_SHA1_ALGORITHM;
        case DigestKind::sha256:
            return BCRYPT_SHA256_ALGORITHM;
    }
    // Reached only by a value outside the enumerators, which is hashed as SHA-256.
    return BCRYPT_SHA256_ALGORITHM;
}

}  // namespace

struct Digest::Impl {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The hash object goes before the provider it was made from. Null members are skipped, so a
    // constructor that throws halfway frees just what it had opened.
    ~Impl() {
        if (hash) ::BCryptDestroyHash(hash);
        if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Digest::Digest(DigestKind kind) : impl_(std::make_unique<Impl>()) {
    check(::BCryptOpenAlgorithmProvider(&impl_->algorithm, algorithm(kind), nullptr, 0),
          "BCryptOpenAlgorithmProvider");
    // Without an object buffer, CNG allocates and frees the hash object itself.
    check(::BCryptCreateHash(impl_->algorithm, &impl_->hash, nullptr, 0, nullptr, 0, 0),
          "BCryptCreateHash");
}

Digest::~Digest() = default;

void Digest::update(const void* data, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
    while (size > 0) {
        // CNG takes a 32-bit length, so larger input goes in pieces: 5,368,709,120 bytes become
        // 4,294,967,295 and then 1,073,741,825.
        const ULONG chunk = size > std::numeric_limits<ULONG>::max()
                                ? std::numeric_limits<ULONG>::max()
                                : static_cast<ULONG>(size);
        check(::BCryptHashData(impl_->hash, bytes, chunk, 0), "BCryptHashData");
        bytes += chunk;
        size -= chunk;
    }
}

std::string Digest::finish_hex() {
    DWORD length = 0;
    ULONG got = 0;
    check(::BCryptGetProperty(impl_->algorithm, BCRYPT_HASH_LENGTH,
                              reinterpret_cast<PUCHAR>(&length), sizeof length, &got, 0),
          "BCryptGetProperty");
    std::vector<unsigned char> digest(length);
    // The hash object was created without the reusable flag, so a later update or finish_hex on it
    // throws.
    check(::BCryptFinishHash(impl_->hash, digest.data(), length, 0), "BCryptFinishHash");
    return to_hex(digest.data(), digest.size());
}

}  // namespace qvr::detail
