// `line` with any coordinates, pattern and colour: never writes outside the
// framebuffer (AddressSanitizer watches), and a solid line always lights
// its endpoints that are on the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/adapter/framebuffer.h"

namespace {
template <typename T>
T Take(const std::uint8_t*& data, std::size_t& size) {
    T v{};
    const std::size_t n = size < sizeof v ? size : sizeof v;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static pc::Framebuffer fb(640, 350);
    const auto x1 = Take<std::int16_t>(data, size), y1 = Take<std::int16_t>(data, size);
    const auto x2 = Take<std::int16_t>(data, size), y2 = Take<std::int16_t>(data, size);
    const auto pattern = Take<std::uint16_t>(data, size);
    const auto colour = static_cast<std::uint8_t>(Take<std::uint8_t>(data, size) & 15);
    fb.Line(x1, y1, x2, y2, colour, pattern);
    fb.Fill(0);
    fb.Line(x1, y1, x2, y2, 15, 0xFFFF);
    for (auto [x, y] : {std::pair{x1, y1}, std::pair{x2, y2}}) {
        if (x >= 0 && y >= 0 && x < 640 && y < 350 && fb.At(x, y) != 15) std::abort();
    }
    fb.Fill(0);
    return 0;
}
