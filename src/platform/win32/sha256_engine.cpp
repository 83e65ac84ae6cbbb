/*
 * Computes SHA-256 through CNG: construction opens the provider and creates a hash object, update
 * feeds it any number of pieces, and finish takes the digest. CNG accepts no more data once a hash
 * is finished, so one object serves for one digest. A failing call throws with its name in the
 * message.
 */
#include "platform/sha256_engine.h"

#include "platform/win32/win32_util.h"
// After windows.h, which it needs.
#include <bcrypt.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace qvr::detail {

namespace {

void check(NTSTATUS status, const char* what) {
    if (!BCRYPT_SUCCESS(status))
        throw std::runtime_error(std::string("SHA-256 (CNG) failed: ") + what);
}

}  // namespace

struct Sha256::Impl {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Also runs when the Sha256 constructor throws halfway: if creating the hash fails, only the
    // provider is closed. The hash goes first, while its provider is still open.
    ~Impl() {
        if (hash) ::BCryptDestroyHash(hash);
        if (algorithm) ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    check(::BCryptOpenAlgorithmProvider(&impl_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0),
          "BCryptOpenAlgorithmProvider");
    // Without an object buffer, CNG allocates and frees the hash object itself.
    check(::BCryptCreateHash(impl_->algorithm, &impl_->hash, nullptr, 0, nullptr, 0, 0),
          "BCryptCreateHash");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    // BCryptHashData takes a non-const pointer but only reads the input.
    auto* bytes = static_cast<unsigned char*>(const_cast<void*>(data));
    while (size > 0) {
        // ULONG has 32 bits, so 5 GiB goes as 4294967295 bytes and then 1073741825.
        const ULONG chunk = size > std::numeric_limits<ULONG>::max()
                                ? std::numeric_limits<ULONG>::max()
                                : static_cast<ULONG>(size);
        check(::BCryptHashData(impl_->hash, bytes, chunk, 0), "BCryptHashData");
        bytes += chunk;
        size -= chunk;
    }
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    check(::BCryptFinishHash(impl_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0),
          "BCryptFinishHash");
    return digest;
}

}  // namespace qvr::detail
