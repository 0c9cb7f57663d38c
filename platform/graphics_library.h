// platform/: what the program calls (this graphics library, the port
// read, the keyboard test), over the machine in machine/.
//
// Our stand-in for the DOS graphics library and its VGA driver: the calls
// the graphics context makes, over the emulated adapter. No driver file is
// loaded; the graphics mode "cannot be opened" when no screen can be.
#pragma once

#include <cstdint>

inline constexpr std::int16_t VGA = 9;
inline constexpr std::int16_t VGALO = 0;   // 640x200
inline constexpr std::int16_t VGAMED = 1;  // 640x350
inline constexpr std::int16_t VGAHI = 2;   // 640x480
inline constexpr std::int16_t USERBIT_LINE = 4;
inline constexpr std::int16_t NORM_WIDTH = 1;

// Opens the mode; the outcome is not reported here. When it fails, the first
// call after it that reaches the driver ends the program with the library's
// message and status 255.
void initgraph(std::int16_t* graphdriver, std::int16_t* graphmode, const char* pathtodriver);
void setcolor(std::int16_t colour);
void setbkcolor(std::int16_t colour);
std::int16_t getmaxx();
std::int16_t getmaxy();
void cleardevice();
void setlinestyle(std::int16_t linestyle, std::uint16_t upattern, std::int16_t thickness);
void line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
