#include "base/byte_chunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qvr {
namespace {

constexpr std::size_t kChunk = ByteChunks::CHUNK_BYTES;

struct GrowthCase {
    const char* name;
    std::vector<std::size_t> sizes;              // pieces appended, in order
    std::vector<ByteChunks::Place> places;        // where each one must land
    std::vector<std::size_t> chunk_sizes;         // what pieces() must give
};

// Piece i is filled with a byte of its own, so a piece written over another or cut short
// shows.
std::string piece_text(std::size_t i, std::size_t size) {
    return std::string(size, static_cast<char>('A' + i % 26));
}

// Chunks of 4 KiB, 8 KiB, ... up to 1 MiB, each filled exactly by one piece.
GrowthCase growth_stops_at_chunk_bytes() {
    GrowthCase c{"growth stops at CHUNK_BYTES", {}, {}, {}};
    std::uint32_t chunk = 0;
    for (std::size_t size = 4096; size <= kChunk; size *= 2, ++chunk) {
        c.sizes.push_back(size);
        c.places.push_back({chunk, 0});
        c.chunk_sizes.push_back(size);
    }
    // The next chunk is CHUNK_BYTES again, not twice that: it takes 1 + (CHUNK_BYTES - 1)
    // bytes, and one more byte opens another.
    c.sizes.insert(c.sizes.end(), {1, kChunk - 1, 1});
    c.places.insert(c.places.end(), {{chunk, 0}, {chunk, 1}, {chunk + 1, 0}});
    c.chunk_sizes.insert(c.chunk_sizes.end(), {kChunk, 1});
    return c;
}

TEST(ByteChunks, PiecesLandWhereTheChunksGrowAndComeBackInOrderWithoutGaps) {
    const std::vector<GrowthCase> cases = {
        {"small pieces share the first chunk", {10, 20, 30}, {{0, 0}, {0, 10}, {0, 30}}, {60}},
        {"a piece that fills the first chunk exactly", {4096, 1}, {{0, 0}, {1, 0}}, {4096, 1}},
        {"a piece that does not fit starts the next, doubled chunk",
         {4000, 100, 8000, 200},
         {{0, 0}, {1, 0}, {1, 100}, {2, 0}},
         {4000, 8100, 200}},
        {"a piece larger than the next chunk gets a chunk of its own size",
         {10, 10000, 1},
         {{0, 0}, {1, 0}, {2, 0}},
         {10, 10000, 1}},
        {"a piece larger than CHUNK_BYTES is never split",
         {5, kChunk + 5, 7},
         {{0, 0}, {1, 0}, {2, 0}},
         {5, kChunk + 5, 7}},
        growth_stops_at_chunk_bytes(),
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.name);
        ByteChunks chunks;
        std::string all;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const std::string text = piece_text(i, c.sizes[i]);
            const ByteChunks::Place place = chunks.append({text});
            EXPECT_EQ(place.chunk, c.places[i].chunk) << "piece " << i;
            EXPECT_EQ(place.offset, c.places[i].offset) << "piece " << i;
            all += text;
        }
        // Each piece is found again whole where it was put, after all the others.
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            EXPECT_TRUE(std::string_view(chunks.at(c.places[i]), c.sizes[i]) ==
                        piece_text(i, c.sizes[i]))
                << "piece " << i;
        std::vector<std::size_t> sizes;
        std::string joined;
        for (const std::string_view piece : chunks.pieces()) {
            sizes.push_back(piece.size());
            joined += piece;
        }
        EXPECT_EQ(sizes, c.chunk_sizes);
        EXPECT_TRUE(joined == all) << "pieces() lost, repeated or reordered bytes";
    }
}

TEST(ByteChunks, PartsOfOnePieceLieTogether) {
    ByteChunks chunks;
    EXPECT_TRUE(chunks.pieces().empty());
    chunks.append({std::string(4090, 'x')});
    // Six bytes left in the first chunk; the seven of this piece go together into the next.
    const ByteChunks::Place place = chunks.append({"ab", "", "cde", "", "fg"});
    EXPECT_EQ(place.chunk, 1u);
    EXPECT_EQ(place.offset, 0u);
    EXPECT_EQ(std::string_view(chunks.at(place), 7), "abcdefg");
    const ByteChunks::Place empty = chunks.append({});
    EXPECT_EQ(empty.chunk, 1u);
    EXPECT_EQ(empty.offset, 7u);
    const std::vector<std::string_view> pieces = chunks.pieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[1], "abcdefg");
}

}  // namespace
}  // namespace qvr
