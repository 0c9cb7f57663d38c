// One whole turn of the cube as the program draws it, frame by frame: its
// own model and frame (app/demo.h) on the emulated adapter with no screen.
#pragma once

#include <cstdint>
#include <vector>

#include "display/graph.h"

namespace bench {

// The graphics context, opened once, headless.
TGraph& Graph();
// The pictures of frames 1 to 256, the adapter's colour numbers, 640x350.
const std::vector<std::vector<std::uint8_t>>& OneTurn();

}  // namespace bench
