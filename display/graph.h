// The graphics context: opens the 16-colour VGA mode and draws lines from a
// current point of its own. And the wait for the vertical retrace.
#pragma once

#include <cstdint>

#include "platform/graphics_library.h"
#include "platform/port.h"

class TGraph {
public:
    std::int16_t forecolour;
    std::int16_t backcolour;
    std::int16_t MaxX;
    std::int16_t MaxY;
    std::int16_t xo;
    std::int16_t yo;
    std::int16_t page;
    std::int16_t CurrentX;
    std::int16_t CurrentY;

    TGraph(std::int16_t mode, const char* path);

    std::int16_t GetScrCentreX() const { return xo; }
    std::int16_t GetScrCentreY() const { return yo; }
    std::int16_t GetMaxX() const { return MaxX; }
    std::int16_t GetMaxY() const { return MaxY; }

    void ClearScreen() { cleardevice(); }
    void LineStyle(std::uint16_t pattern) { setlinestyle(USERBIT_LINE, pattern, NORM_WIDTH); }

    void MoveTo(std::int16_t x, std::int16_t y) {
        CurrentX = x;
        CurrentY = y;
    }
    void DrawLine(std::int16_t x, std::int16_t y) {
        line(CurrentX, CurrentY, x, y);
        CurrentX = x;
        CurrentY = y;
    }
    void DrawLine(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) { line(x1, y1, x2, y2); }

    void SetForeColour(std::int16_t colour) {
        forecolour = colour;
        setcolor(colour);
    }
    void SetBackColour(std::int16_t colour) {
        backcolour = colour;
        setbkcolor(colour);
    }
    void PutPixel(std::int16_t x, std::int16_t y) { line(x, y, x, y); }
};

// Returns at the start of the first vertical retrace that begins after the
// call: lets a retrace under way run out, then waits for the next to begin.
inline void vwait() {
    constexpr std::uint8_t kRetrace = 0x08;
    while ((ReadPort(kVgaInputStatusPort) & kRetrace) != 0) {
    }
    while ((ReadPort(kVgaInputStatusPort) & kRetrace) == 0) {
    }
}
