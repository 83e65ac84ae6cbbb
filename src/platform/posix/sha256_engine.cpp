/*
 * Computes a SHA-256 hash with libcrypto: the constructor starts it, update feeds it in pieces and
 * finish gives the raw bytes. A failed libcrypto step throws.
 */
#include "platform/sha256_engine.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace qvr::detail {

struct Sha256::Impl {
    EVP_MD_CTX* ctx = nullptr;
    // Also runs when the constructor throws; freeing a null context does nothing.
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    impl_->ctx = EVP_MD_CTX_new();
    if (impl_->ctx == nullptr || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available from libcrypto");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(impl_->ctx, data, size) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    // This ends the context's hash, and nothing here starts it again, so finish comes last and
    // once.
    if (EVP_DigestFinal_ex(impl_->ctx, digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256 final step failed");
    return digest;
}

}  // namespace qvr::detail
