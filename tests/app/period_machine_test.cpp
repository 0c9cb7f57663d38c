// The program on period machines, on the virtual clock: frames that span
// as many refreshes as the cost table makes them, a cube that shows in few
// of them and is drawn face by face as the beam passes, and a rotation
// that follows the frame rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/demo.h"
#include "platform/adapter/beam.h"
#include "platform/adapter/framebuffer.h"
#include "platform/machine/machines.h"
#include "tests/support/png_read.h"
#include "tests/support/run_program.h"
#include "tests/support/video_read.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;

using Report = std::map<std::string, double>;

// A headless run on `machine` until the keystroke at refresh `key_at`.
Report RunOn(const std::string& machine, int key_at, const std::string& record = "") {
    const std::string dir = testing_support::MakeTempDir();
    RunOptions options;
    options.env = {{"CUBE_DISPLAY", "none"}, {"CUBE_MACHINE", machine}, {"CUBE_KEY_AT", std::to_string(key_at)},
                   {"CUBE_PACING_REPORT", dir + "/report"}};
    if (!record.empty()) {
        options.env["CUBE_RECORD"] = record;
        options.env["CUBE_RECORD_SIZE"] = "raw";
    }
    const RunResult r = RunProgram(CUBE_BINARY, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return testing_support::ReadPacingReport(dir + "/report");
}

// What a frame's work takes on `costs`, with `pixels` pixels of its lines
// written: the clear, eight projections (each with its tables and their
// allocation), the corners' array, 36 lines and the keyboard test.
std::int64_t FrameWork(const pc::Costs& c, std::int64_t pixels) {
    const std::int64_t projection = c.allocation + 256 * (c.sine + c.cosine) + c.projection + c.release;
    return 350 * 80 * c.clear_byte + 8 * projection + c.allocation + c.release + 36 * c.line_call +
           pixels * c.line_pixel + c.keyboard_test;
}

// Each frame begins at a retrace and the next waits for the first retrace
// after its work (one more when the work ends inside a retrace pulse): so
// many refreshes a frame as the table gives, slower machines more.
TEST(PeriodMachineTest, RefreshesAFrameAreWhatTheCostTableMakesThem) {
    const pc::Beam beam;
    const std::int64_t refresh_ns = beam.RetraceStart(2) - beam.RetraceStart(1);
    // The cube's visible faces write between a few hundred and a couple of thousand pixels.
    constexpr std::int64_t kFewestPixels = 200, kMostPixels = 3'000;
    std::vector<std::int64_t> medians;
    for (const char* name : {"386sx-16", "386dx-33", "486dx-33", "486dx2-66", "pentium-90", "ideal"}) {
        SCOPED_TRACE(name);
        const pc::Costs& costs = pc::FindMachine(name)->costs;
        const std::int64_t least = FrameWork(costs, kFewestPixels) / refresh_ns + 1;
        const std::int64_t most = FrameWork(costs, kMostPixels) / refresh_ns + 2;
        // At least four frames each.
        const Report report = RunOn(name, static_cast<int>(4 * most));
        ASSERT_GE(report.at("frames"), 4);
        EXPECT_GE(report.at("refreshes_per_frame_median"), least);
        EXPECT_LE(report.at("refreshes_per_frame_max"), most);
        medians.push_back(report.at("refreshes_per_frame_median"));
    }
    for (std::size_t i = 0; i + 2 < medians.size(); ++i) EXPECT_GT(medians[i], medians[i + 1]) << i;
    EXPECT_GE(medians[4], medians[5]);
    EXPECT_EQ(medians[5], 1);
}

// The pixels that frame `angle` writes, in the order it writes them: face
// by face in table order, each line from its lower end along its longer axis.
std::vector<std::pair<int, int>> DrawingOrder(std::uint8_t angle) {
    T3dCoords co[8];
    DefineCorners(co);
    TFace vertices[12];
    DefineFaces(vertices);
    std::vector<std::pair<int, int>> order;
    TCoords* tc = ProjectCorners(co, 8, angle);
    for (const TFace& face : vertices) {
        if (!face.Visible(tc)) continue;
        for (int edge = 0; edge < 3; ++edge) {
            const TCoords& a = tc[face.GetVertex(static_cast<std::int16_t>(edge))];
            const TCoords& b = tc[face.GetVertex(static_cast<std::int16_t>((edge + 1) % 3))];
            pc::Framebuffer fb(640, 350);
            fb.Line(a.x + 319, a.y + 174, b.x + 319, b.y + 174, 15, 0xFFFF);
            std::vector<std::pair<int, int>> line;
            for (int y = 0; y < 350; ++y) {
                for (int x = 0; x < 640; ++x) {
                    if (fb.At(x, y) != 0) line.emplace_back(x, y);
                }
            }
            const bool x_major = std::abs(b.x - a.x) >= std::abs(b.y - a.y);
            std::sort(line.begin(), line.end(), [&](const auto& p, const auto& q) {
                return x_major ? p.first < q.first : p.second < q.second;
            });
            order.insert(order.end(), line.begin(), line.end());
        }
    }
    delete[] tc;
    return order;
}

using Lit = std::set<std::pair<int, int>>;

Lit LitIn(const std::vector<std::uint8_t>& rgb) {
    Lit lit;
    for (int y = 0; y < 350; ++y) {
        for (int x = 0; x < 640; ++x) {
            if (rgb[(static_cast<std::size_t>(y) * 640 + x) * 3] != 0) lit.insert({x, y});
        }
    }
    return lit;
}

// The beam saw each row later than the one above: a refresh scanned while
// a frame is drawn shows, row by row, what was drawn by then. So for each
// row there is a point in the drawing order, never earlier than the row
// above's, before which every pixel of the row was written and after which
// none (a pixel written twice counts from its first time).
bool ShowsTheDrawingSoFar(const Lit& lit, const std::vector<std::pair<int, int>>& order) {
    std::map<std::pair<int, int>, std::size_t> first;
    for (std::size_t i = 0; i < order.size(); ++i) first.emplace(order[i], i);
    for (const auto& p : lit) {
        if (first.count(p) == 0) return false;  // lit, but no line of the frame writes it
    }
    std::map<int, std::vector<std::pair<std::size_t, bool>>> rows;  // row -> (first write, lit)
    for (const auto& [pixel, i] : first) rows[pixel.second].push_back({i, lit.count(pixel) != 0});
    std::size_t point = 0;
    for (const auto& [y, writes] : rows) {
        std::size_t last_lit = 0, first_unlit = order.size();
        bool any = false;
        for (const auto& [i, is_lit] : writes) {
            if (is_lit) {
                any = true;
                last_lit = std::max(last_lit, i);
            } else {
                first_unlit = std::min(first_unlit, i);
            }
        }
        if (any) point = std::max(point, last_lit + 1);
        if (point > first_unlit) return false;
    }
    return true;
}

// On a 386DX-33 a frame spans about eleven refreshes: most show no cube,
// the cube shows whole in one or two, and a refresh scanned while it is
// drawn shows it in part, as far as each row had been drawn when the beam
// passed it: whole faces in table order, never a later one without the
// earlier ones.
TEST(PeriodMachineTest, On386TheCubeShowsInFewRefreshesAndIsDrawnFaceByFace) {
    const std::string video = testing_support::MakeTempDir() + "/run.mkv";
    const int refreshes = 200;
    const Report report = RunOn("386dx-33", refreshes, video);
    auto film = testing_support::DecodeFrames(video, {});
    ASSERT_GT(film.size(), 150u);
    // Each frame's whole picture, by angle.
    std::map<int, Lit> whole;
    std::map<int, std::vector<std::pair<int, int>>> order;
    for (int angle = 1; angle <= report.at("frames"); ++angle) {
        order[angle] = DrawingOrder(static_cast<std::uint8_t>(angle));
        whole[angle] = Lit(order[angle].begin(), order[angle].end());
    }
    int none = 0, shown_whole = 0, part = 0;
    std::vector<int> kinds;  // 0 none, 1 part, 2 whole, per refresh of the film
    std::vector<int> angles(film.size(), 0);
    // The video's last frame is the last picture held for a refresh more.
    film.pop_back();
    for (std::size_t i = 0; i < film.size(); ++i) {
        const Lit lit = LitIn(film[i]);
        int kind = lit.empty() ? 0 : 1;
        for (const auto& [angle, pixels] : whole) {
            if (lit == pixels) {
                kind = 2;
                angles[i] = angle;
            }
        }
        kinds.push_back(kind);
        none += kind == 0;
        part += kind == 1;
        shown_whole += kind == 2;
    }
    const std::int64_t frames = report.at("frames");
    EXPECT_GT(none, 6 * static_cast<int>(frames));
    EXPECT_GE(shown_whole, static_cast<int>(frames) - 2);
    EXPECT_LE(shown_whole, 2 * static_cast<int>(frames));
    EXPECT_GT(part, 0);
    // A part is the drawing of the frame shown whole next.
    for (std::size_t i = 0; i < film.size(); ++i) {
        if (kinds[i] != 1) continue;
        std::size_t next = i + 1;
        while (next < film.size() && kinds[next] != 2) ++next;
        if (next == film.size()) continue;  // the last frame, cut by the end of the run
        SCOPED_TRACE("refresh " + std::to_string(i) + " of the film, frame " + std::to_string(angles[next]));
        EXPECT_TRUE(ShowsTheDrawingSoFar(LitIn(film[i]), order[angles[next]]));
    }
    EXPECT_EQ(report.at("refreshes_whole"), shown_whole);
}

// The angle goes up by one a frame, not with the clock: after 300
// refreshes a 386DX-33 has drawn a few dozen frames, and its last picture
// is the ideal machine's after as many.
TEST(PeriodMachineTest, TheRotationFollowsTheFrameRate) {
    const std::string dir = testing_support::MakeTempDir();
    const Report slow = RunOn("386dx-33", 300, dir + "/slow.png");
    const std::int64_t frames = slow.at("frames");
    EXPECT_LT(frames, 300 / 8);
    EXPECT_GT(frames, 300 / 14);
    RunOn("ideal", static_cast<int>(frames), dir + "/ideal.png");
    const testing_support::RgbImage a = testing_support::ReadPng(dir + "/slow.png");
    const testing_support::RgbImage b = testing_support::ReadPng(dir + "/ideal.png");
    ASSERT_EQ(a.width, 640);
    EXPECT_EQ(a.rgb, b.rgb);
}

}  // namespace
