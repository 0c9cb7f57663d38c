#include "platform/machine/machines.h"

namespace pc {

namespace {

// Nanoseconds of `clocks` cycles at `mhz`.
constexpr std::int64_t Clocks(double clocks, double mhz) { return static_cast<std::int64_t>(clocks * 1000.0 / mhz + 0.5); }

}  // namespace

// Estimates of the right order from published timings; docs/machines.md
// gives each figure with its source. Per machine: the runtime's sin() and
// cos() with their argument reduction (in the runtime's own emulator where
// there is no coprocessor), the free store, a projection's own arithmetic
// (14 multiplications, 2 divisions, 7 additions and subtractions, with the
// loads, stores and conversions around them), then the video bus: a byte
// of the clear (all four planes at once), a line's set-up and each of its
// pixels (bit mask, latch read, write), a read of the status port, and
// last the keyboard test's call to DOS.
const std::vector<PeriodMachine>& Machines() {
    static const std::vector<PeriodMachine> kMachines = {
        {"ideal", "an ideal PC, whose work takes no time", Costs{}},
        {"386sx-16", "a 386SX at 16 MHz without a coprocessor, ISA video",
         Costs{.sine = 700'000, .cosine = 700'000, .allocation = Clocks(300, 16), .release = Clocks(300, 16),
               .projection = 1'500'000, .clear_byte = 960, .line_call = Clocks(400, 16), .line_pixel = 4'000,
               .status_read = 1'000, .keyboard_test = Clocks(300, 16)}},
        {"386dx-33", "a 386DX at 33 MHz with a 387, ISA video",
         Costs{.sine = Clocks(1'000, 33), .cosine = Clocks(1'000, 33), .allocation = Clocks(300, 33),
               .release = Clocks(300, 33), .projection = Clocks(1'500, 33), .clear_byte = 960,
               .line_call = Clocks(400, 33), .line_pixel = 3'000, .status_read = 1'000,
               .keyboard_test = Clocks(300, 33)}},
        {"486dx-33", "a 486DX at 33 MHz, ISA video",
         Costs{.sine = Clocks(600, 33), .cosine = Clocks(600, 33), .allocation = Clocks(150, 33),
               .release = Clocks(150, 33), .projection = Clocks(600, 33), .clear_byte = 960,
               .line_call = Clocks(200, 33), .line_pixel = 2'500, .status_read = 1'000,
               .keyboard_test = Clocks(150, 33)}},
        {"486dx2-66", "a 486DX2 at 66 MHz, local-bus video",
         Costs{.sine = Clocks(600, 66), .cosine = Clocks(600, 66), .allocation = Clocks(150, 66),
               .release = Clocks(150, 66), .projection = Clocks(600, 66), .clear_byte = 120,
               .line_call = Clocks(200, 66), .line_pixel = 1'000, .status_read = 300,
               .keyboard_test = Clocks(150, 66)}},
        {"pentium-90", "a Pentium at 90 MHz, PCI video",
         Costs{.sine = Clocks(275, 90), .cosine = Clocks(275, 90), .allocation = Clocks(100, 90),
               .release = Clocks(100, 90), .projection = Clocks(150, 90), .clear_byte = 90,
               .line_call = Clocks(150, 90), .line_pixel = 1'000, .status_read = 300,
               .keyboard_test = Clocks(100, 90)}},
    };
    return kMachines;
}

const PeriodMachine* FindMachine(const std::string& name) {
    for (const PeriodMachine& machine : Machines()) {
        if (name == machine.name) return &machine;
    }
    return nullptr;
}

}  // namespace pc
