#pragma once
// Bytes kept in chunks that never move: pieces of text are appended and found again by
// chunk and offset. Growing copies nothing (a growing byte vector copies all it holds at
// each doubling, and holds it twice meanwhile), and a piece is never split between chunks.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

namespace qvr {

class ByteChunks {
  public:
    // The size chunks grow to; a piece larger than this gets a chunk of its own size.
    static constexpr std::size_t CHUNK_BYTES = 1024 * 1024;

    struct Place {
        std::uint32_t chunk;
        std::uint32_t offset;
    };

    // Copies `parts` one after another into one chunk; returns where the first begins.
    // Chunks grow from 4 KiB, so a small store stays small.
    Place append(std::initializer_list<std::string_view> parts);

    const char* at(Place place) const { return chunks_[place.chunk].bytes.get() + place.offset; }
    // Everything stored, in order, one view per chunk.
    std::vector<std::string_view> pieces() const;

  private:
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };
    std::vector<Chunk> chunks_;
};

}  // namespace qvr
