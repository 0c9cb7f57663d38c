// The adapter's video memory, one colour number (0..15) per pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/picture/picture.h"

namespace pc {

// Told before each row of a fill and each pixel of a line is written, so
// that the writes can take time, in order (a period machine's).
class WriteClock {
public:
    virtual void BeforeRow() = 0;
    virtual void BeforePixel() = 0;

protected:
    ~WriteClock() = default;
};

class Framebuffer {
public:
    Framebuffer(int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }
    std::uint8_t At(int x, int y) const { return pixels_[Index(x, y)]; }

    // Every pixel takes `colour`, row by row from the top. Only what was
    // drawn since the last fill of the same colour is written again: the
    // rest already holds it (a clock is still told of every row).
    void Fill(std::uint8_t colour, WriteClock* clock = nullptr);
    // Both endpoints, 8-connected, the same pixels whichever end comes
    // first, clipped to the screen, written from the lower end. Bit 15 of
    // `pattern` governs the first pixel from the lower end; a 0 bit leaves
    // the pixel as it was (and takes no time).
    void Line(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::uint8_t colour,
              std::uint16_t pattern, WriteClock* clock = nullptr);

    // Where pixels may have been written since the last call (a superset of
    // what changed), and starts over: lets the scan-out hand screens only
    // that part. Before the first call, the whole picture. Taken while a
    // line is under way, the line's box stays noted for the next call.
    Rect TakeWritten();
    Rect Written() const { return written_; }

private:
    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
    void Plot(std::int64_t x, std::int64_t y, std::int64_t step, std::uint8_t colour, std::uint16_t pattern,
              WriteClock* clock);
    void FillRow(int y, std::uint8_t colour, bool only_touched);
    void DrawLine(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::uint8_t colour,
                  std::uint16_t pattern, WriteClock* clock);

    // Returns the on-screen box of the line.
    Rect Touch(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2);

    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
    // Outside touched_ every pixel is fill_colour_ (when filled_ is true).
    bool filled_ = true;
    std::uint8_t fill_colour_ = 0;
    Rect touched_;
    Rect written_;
    Rect under_way_;  // the box of a line being written
};

}  // namespace pc
