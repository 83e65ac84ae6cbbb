#pragma once
// Internal to the platform layer: the incremental hash behind sha256.h. Each backend
// (posix/, win32/) implements it in sha256_engine.cpp.

#include <array>
#include <cstddef>
#include <memory>

namespace qvr::detail {

class Sha256 {
  public:
    using Digest = std::array<unsigned char, 32>;

    // Throws std::runtime_error when the library can't set up a hash.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // Once, after the last update.
    Digest finish();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qvr::detail
