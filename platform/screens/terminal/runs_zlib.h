// RGB pixels as a zlib stream (RFC 1950 and 1951) compressed only by runs:
// one block of fixed Huffman codes in which a pixel equal to the one before
// is a copy from three bytes back. Far cheaper to make than a general
// compressor and nearly as small for a picture that is mostly one colour,
// as the cube's is; the kitty graphics protocol takes it as o=z.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace pc {

// width x height pixels, 0x00RRGGBB, `stride` pixels from one row to the next.
std::vector<unsigned char> RunsZlib(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride);

// The same in pieces of whole rows, each a stream of at most `most` bytes
// (unless one row alone is longer): piece(first_row, rows, stream) for each,
// top to bottom. Each row is worked out once, or twice where a piece ends.
void RunsZlibPieces(const std::uint32_t* pixels, int width, int height, std::ptrdiff_t stride, std::size_t most,
                    const std::function<void(int, int, const std::vector<unsigned char>&)>& piece);

}  // namespace pc
