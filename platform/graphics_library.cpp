#include "platform/graphics_library.h"

#include "platform/machine/machine.h"

namespace {

// Every call below reaches the driver; without an open mode that ends the run.
pc::Machine& OpenMachine() {
    pc::Machine& machine = pc::Machine::Get();
    if (!machine.IsOpen()) machine.NotInitialised();
    return machine;
}

constexpr std::uint16_t kSolid = 0xFFFF;
constexpr std::uint16_t kDotted = 0xCCCC;
constexpr std::uint16_t kCentre = 0xFC78;
constexpr std::uint16_t kDashed = 0xF8F8;

std::uint16_t PatternOf(std::int16_t linestyle, std::uint16_t upattern) {
    switch (linestyle) {
        case 1: return kDotted;
        case 2: return kCentre;
        case 3: return kDashed;
        case USERBIT_LINE: return upattern;
        default: return kSolid;
    }
}

}  // namespace

void initgraph(std::int16_t* graphdriver, std::int16_t* graphmode, const char* /*pathtodriver*/) {
    // Nothing is loaded from the path: the driver is built in.
    pc::Machine::Get().Open(*graphdriver, *graphmode);
}

void setcolor(std::int16_t colour) { OpenMachine().Drawing().colour = static_cast<std::uint8_t>(colour & 15); }

void setbkcolor(std::int16_t colour) {
    // The background is colour number 0; this sets what it shows.
    pc::Adapter& adapter = OpenMachine().GetAdapter();
    adapter.PaletteForWrite()[0] = pc::DefaultPalette()[colour & 15];
}

std::int16_t getmaxx() {
    return static_cast<std::int16_t>(OpenMachine().GetAdapter().Video().Width() - 1);
}

std::int16_t getmaxy() {
    return static_cast<std::int16_t>(OpenMachine().GetAdapter().Video().Height() - 1);
}

void cleardevice() { OpenMachine().GetAdapter().Clear(0); }

void setlinestyle(std::int16_t linestyle, std::uint16_t upattern, std::int16_t /*thickness*/) {
    OpenMachine().Drawing().pattern = PatternOf(linestyle, upattern);
}

void line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
    pc::Machine& machine = OpenMachine();
    const pc::DrawingState& drawing = machine.Drawing();
    machine.GetAdapter().Line(x1, y1, x2, y2, drawing.colour, drawing.pattern);
}
