/*
 * Packs appended text into heap chunks and hands back chunk-and-offset places that stay good as
 * the store grows, since growth reallocates only the vector of chunk headers, not the bytes. A
 * piece goes into the last chunk when it fits there whole, otherwise into a new one, and the tail
 * left behind is not filled later.
 */
#include "base/byte_chunks.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace qvr {
namespace {

constexpr std::size_t kFirstChunkBytes = 4096;
constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();

}  // namespace

ByteChunks::Place ByteChunks::append(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    if (size > kMax || chunks_.size() >= kMax)
        throw std::length_error("ByteChunks: piece too large");

    if (chunks_.empty() || chunks_.back().capacity - chunks_.back().used < size) {
        // Sizes double from 4096 and reach CHUNK_BYTES at the ninth chunk; after a 3 MiB piece the
        // min brings the next chunk back to 1 MiB.
        const std::size_t next =
            chunks_.empty() ? kFirstChunkBytes : std::min(CHUNK_BYTES, 2 * chunks_.back().capacity);
        Chunk chunk;
        chunk.capacity = std::max(size, next);
        chunk.bytes = std::make_unique_for_overwrite<char[]>(chunk.capacity);
        chunks_.push_back(std::move(chunk));
    }
    Chunk& chunk = chunks_.back();
    const Place place{static_cast<std::uint32_t>(chunks_.size() - 1),
                      static_cast<std::uint32_t>(chunk.used)};
    for (const std::string_view part : parts) {
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!part.empty()) std::memcpy(chunk.bytes.get() + chunk.used, part.data(), part.size());
        chunk.used += part.size();
    }
    return place;
}

std::vector<std::string_view> ByteChunks::pieces() const {
    std::vector<std::string_view> out;
    out.reserve(chunks_.size());
    for (const Chunk& chunk : chunks_) out.emplace_back(chunk.bytes.get(), chunk.used);
    return out;
}

}  // namespace qvr
