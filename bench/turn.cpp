/*
 * Builds the context and the pictures once each, on first call, and keeps them; the first OneTurn
 * call draws through Graph, so it overwrites whatever the shared context held.
 */
#include "bench/turn.h"

#include <cstdlib>

#include "app/demo.h"
#include "platform/machine/machine.h"

namespace bench {

TGraph& Graph() {
    static TGraph* tg = [] {
        setenv("CUBE_DISPLAY", "none", 1);
        for (const char* name : {"CUBE_RECORD", "CUBE_KEY_AT", "CUBE_PACING_REPORT", "CUBE_MACHINE"}) unsetenv(name);
        return new TGraph(1, ".");
    }();
    return *tg;
}

const std::vector<std::vector<std::uint8_t>>& OneTurn() {
    static const auto frames = [] {
        T3dCoords co[8];
        DefineCorners(co);
        TFace vertices[12];
        DefineFaces(vertices);
        std::vector<std::vector<std::uint8_t>> pictures;
        for (int angle = 1; angle <= 256; ++angle) {
            // The cast wraps 256 to 0, so the angles run 1 to 255 and end on 0.
            DrawFrame(Graph(), co, 8, vertices, 12, static_cast<std::uint8_t>(angle));
            pictures.push_back(pc::Machine::Get().GetAdapter().Video().Pixels());
        }
        return pictures;
    }();
    return frames;
}

}  // namespace bench
