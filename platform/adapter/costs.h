// What the emulated PC's work costs it, in emulated nanoseconds: the speed
// of its processor, its maths and its video bus. The ideal machine's are
// all zero: its work takes no time. The machines and their figures are in
// platform/machine/machines.cpp.
#pragma once

#include <cstdint>

namespace pc {

// The program's own work and the C runtime's calls, charged from where
// they happen (platform/work.h).
enum class Work { Sine, Cosine, Allocation, Release, Projection };

struct Costs {
    std::int64_t sine = 0;        // an evaluation of the runtime's sin()
    std::int64_t cosine = 0;      // and of its cos()
    std::int64_t allocation = 0;  // a new from the free store
    std::int64_t release = 0;     // a delete
    std::int64_t projection = 0;  // a projection's own arithmetic, with its tables built
    std::int64_t clear_byte = 0;  // a byte of video memory written by the clear (all four planes at once)
    std::int64_t line_call = 0;   // a line drawn: the call, the clipping and the set-up
    std::int64_t line_pixel = 0;  // a pixel of a line written (the bit mask, a read and a write through the latches)
    std::int64_t status_read = 0;    // a read of the input status register, an I/O cycle on the bus
    std::int64_t keyboard_test = 0;  // the keyboard test, a call to DOS

    std::int64_t Of(Work work) const {
        switch (work) {
            case Work::Sine: return sine;
            case Work::Cosine: return cosine;
            case Work::Allocation: return allocation;
            case Work::Release: return release;
            case Work::Projection: return projection;
        }
        return 0;
    }
    bool Free() const {
        return sine == 0 && cosine == 0 && allocation == 0 && release == 0 && projection == 0 && clear_byte == 0 &&
               line_call == 0 && line_pixel == 0 && status_read == 0 && keyboard_test == 0;
    }
};

// Where the program's charges go (platform/work.h).
class WorkMeter {
public:
    virtual void Spend(Work work, std::int64_t count) = 0;

protected:
    ~WorkMeter() = default;
};

// Set while a period machine runs; nullptr otherwise.
inline WorkMeter* g_work_meter = nullptr;

}  // namespace pc
