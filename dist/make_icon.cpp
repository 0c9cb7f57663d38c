// `cube_icon ANGLE [STROKE]`: the program's picture at ANGLE (a frame's
// angle index) as the icon's SVG on standard output: the edges of the
// faces turned to the viewer, white on black, the mode's pixels 1.37 times
// as tall as wide as the monitor showed them; lines STROKE wide of 256
// (thicker for the small sizes, where thin lines blur to grey).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include "app/demo.h"

int main(int argc, char** argv) {
    const int angle = argc > 1 ? std::atoi(argv[1]) : 0;
    const double stroke = argc > 2 ? std::atof(argv[2]) : 9;
    T3dCoords corners[8];
    DefineCorners(corners);
    TFace faces[12];
    DefineFaces(faces);
    const TCoords* projected = ProjectCorners(corners, 8, static_cast<std::uint8_t>(angle));

    // 640x350 shown at 4:3.
    constexpr double kTall = (480.0 / 350.0) / (640.0 / 640.0);
    std::set<std::pair<int, int>> edges;
    for (const TFace& face : faces) {
        if (!face.Visible(projected)) continue;
        for (int i = 0; i < 3; ++i) {
            const int a = face.GetVertex(static_cast<std::int16_t>(i));
            const int b = face.GetVertex(static_cast<std::int16_t>((i + 1) % 3));
            edges.insert({std::min(a, b), std::max(a, b)});
        }
    }
    double extent = 1;
    for (int i = 0; i < 8; ++i) {
        extent = std::max({extent, std::abs(projected[i].x * 1.0), std::abs(projected[i].y * kTall)});
    }
    const double scale = 100.0 / extent;  // the cube within 28..228 of 256
    std::printf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n");
    std::printf("  <rect width=\"256\" height=\"256\" rx=\"24\" fill=\"#000\"/>\n");
    std::printf("  <g stroke=\"#fff\" stroke-width=\"%g\" stroke-linecap=\"round\" fill=\"none\">\n", stroke);
    for (const auto& [a, b] : edges) {
        std::printf("    <line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>\n", 128 + projected[a].x * scale,
                    128 + projected[a].y * kTall * scale, 128 + projected[b].x * scale,
                    128 + projected[b].y * kTall * scale);
    }
    std::printf("  </g>\n</svg>\n");
    delete[] projected;
}
