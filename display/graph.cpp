/*
 * Opens the graphics mode first, then sets its colours and reads its limits.
 */
#include "display/graph.h"

TGraph::TGraph(std::int16_t mode, const char* path) {
    std::int16_t gd = VGA;
    initgraph(&gd, &mode, path);
    forecolour = 15;
    backcolour = 0;
    setcolor(forecolour);
    setbkcolor(backcolour);
    MaxX = getmaxx();
    MaxY = getmaxy();
    // Halves truncate: 639 gives 319, 349 gives 174.
    xo = static_cast<std::int16_t>(MaxX / 2);
    yo = static_cast<std::int16_t>(MaxY / 2);
    page = 0;
    CurrentX = 0;
    CurrentY = 0;
}
