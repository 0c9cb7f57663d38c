// RGB pixels as a zlib stream (RFC 1950 and 1951) compressed only by runs:
// one block of fixed Huffman codes in which a pixel equal to the one before
// is a copy from three bytes back; the kitty graphics protocol takes it as
// o=z. Against zlib's own run-length strategy on a whole 640x350 picture of
// the cube (`make bench`: BM_CompressRunsZlib, BM_CompressZlibRle), about
// four times larger (8.8 kB against 2.1 kB) and about thirteen times
// faster (0.09 ms against 1.2 ms): kitty is sent only what changed, at
// every picture, so the time counts for more than the bytes.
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
