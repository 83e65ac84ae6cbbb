#include "platform/digest_engine.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <mutex>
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

// A job let go by a closing front-end may still hash rule files after main has returned, so
// libcrypto must not tear itself down at exit under it: its state is left to the process's end.
void keep_libcrypto_to_the_end() {
    static std::once_flag once;
    std::call_once(once, [] { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); });
}

}  // namespace

struct Digest::Impl {
    EVP_MD_CTX* ctx = nullptr;
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Digest::Digest(DigestKind kind) : impl_(std::make_unique<Impl>()) {
    keep_libcrypto_to_the_end();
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
