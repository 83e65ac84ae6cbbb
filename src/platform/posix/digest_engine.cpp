#include "platform/digest_engine.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace qvr::detail {

namespace {

const EVP_MD* algorithm(DigestKind kind) {
    switch (kind) {
        case DigestKind::md5:
            return EVP_md5();
        case DigestKind::sha1:
            return EVP_sha1();
        case DigestKind::sha256:
            return EVP_sha256();
    }
    return nullptr;
}

}  // namespace

struct Digest::Impl {
    EVP_MD_CTX* ctx = nullptr;
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Digest::Digest(DigestKind kind) : impl_(std::make_unique<Impl>()) {
    impl_->ctx = EVP_MD_CTX_new();
    const EVP_MD* md = algorithm(kind);
    if (impl_->ctx == nullptr || md == nullptr || EVP_DigestInit_ex(impl_->ctx, md, nullptr) != 1)
        throw std::runtime_error("the hash is not available from libcrypto");
}

Digest::~Digest() = default;

void Digest::update(const void* data, std::size_t size) {
    if (size > 0 && EVP_DigestUpdate(impl_->ctx, data, size) != 1)
        throw std::runtime_error("hash update failed");
}

std::string Digest::finish_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(impl_->ctx, digest, &length) != 1)
        throw std::runtime_error("hash final step failed");
    return to_hex(digest, length);
}

}  // namespace qvr::detail
