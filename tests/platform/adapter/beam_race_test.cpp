// The monitor racing the beam, on the adapter alone: writes that take
// emulated time, and each row of a refresh as video memory stood when the
// beam passed it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/adapter/adapter.h"

namespace {

// Keeps a copy of every refresh it is handed.
class FilmScreen final : public pc::Screen {
public:
    explicit FilmScreen(std::vector<std::vector<std::uint8_t>>* film) : film_(film) {}
    void Present(const pc::Picture& picture, std::int64_t refresh) override {
        EXPECT_EQ(refresh, static_cast<std::int64_t>(film_->size()) + 1);
        film_->emplace_back(picture.pixels, picture.pixels + static_cast<std::size_t>(picture.width) * picture.height);
    }
    void Update() override {}
    bool KeyWaiting() override { return false; }
    std::string Finish(const pc::Picture&) override { return {}; }

private:
    std::vector<std::vector<std::uint8_t>>* film_;
};

struct Race {
    std::vector<std::vector<std::uint8_t>> film;
    std::unique_ptr<pc::Adapter> adapter;

    Race(const pc::Costs& costs, std::int64_t start_ns) {
        std::vector<std::unique_ptr<pc::Screen>> screens;
        screens.push_back(std::make_unique<FilmScreen>(&film));
        adapter = std::make_unique<pc::Adapter>(640, 350, pc::MakeVirtualClock(start_ns), std::move(screens), costs);
    }
    // Reads the status port until `refresh` has been handed over.
    void ScanThrough(std::int64_t refresh) {
        while (static_cast<std::int64_t>(film.size()) < refresh) adapter->ReadStatus();
    }
    std::uint8_t At(std::int64_t refresh, int x, int y) const {
        return film[static_cast<std::size_t>(refresh - 1)][static_cast<std::size_t>(y) * 640 + x];
    }
};

// A vertical line drawn while the beam is in the middle of it shows, in
// that refresh, on the rows the beam had not reached when each pixel was
// written, and whole in the next; on either machine.
TEST(BeamRaceTest, ALineDrawnAsTheBeamCrossesItShowsBelowTheBeamThenWhole) {
    const pc::Beam beam;
    const std::int64_t refresh = 3;
    const std::int64_t at = beam.RowScanned(refresh, 175) + 1'000;
    for (std::int64_t pixel_ns : {0, 10, 300}) {
        SCOPED_TRACE(pixel_ns);
        pc::Costs costs;
        costs.line_pixel = pixel_ns;
        Race race(costs, at);
        race.adapter->Line(320, 100, 320, 250, 15, 0xFFFF);  // written from the top, a pixel every pixel_ns
        race.ScanThrough(refresh + 1);
        int shown = 0;
        for (int y = 100; y <= 250; ++y) {
            const std::int64_t written = at + (y - 100) * pixel_ns;
            const bool reached = beam.RowScanned(refresh, y) <= written;
            EXPECT_EQ(race.At(refresh, 320, y), reached ? 0 : 15) << "row " << y;
            EXPECT_EQ(race.At(refresh + 1, 320, y), 15) << "row " << y;
            shown += reached ? 0 : 1;
        }
        EXPECT_GT(shown, 0);
        EXPECT_LT(shown, 151);
        EXPECT_EQ(race.At(refresh - 1, 320, 200), 0);
    }
}

// A clear slower than the beam: the beam catches it up, and below that row
// the refresh still shows what was there before; the next one is clear.
TEST(BeamRaceTest, TheBeamOvertakesAClearUnderWay) {
    const pc::Beam beam;
    pc::Costs costs;
    costs.clear_byte = 960;  // 80 bytes a row: 76.8 us a row, against the beam's 31.8
    const std::int64_t row_ns = costs.clear_byte * 640 / 8;
    Race race(costs, 0);
    race.adapter->VideoForWrite().Fill(15);
    while (beam.RetracesBegunBy(race.adapter->Now()) < 2) race.adapter->ReadStatus();
    const std::int64_t start = race.adapter->Now();
    race.adapter->Clear(0);
    EXPECT_EQ(race.adapter->Now(), start + 350 * row_ns);
    race.ScanThrough(4);
    int still_white = 0;
    for (int y = 0; y < 350; ++y) {
        const bool cleared_first = start + y * row_ns < beam.RowScanned(3, y);
        EXPECT_EQ(race.At(3, 0, y), cleared_first ? 0 : 15) << "row " << y;
        EXPECT_EQ(race.At(3, 639, y), cleared_first ? 0 : 15) << "row " << y;
        EXPECT_EQ(race.At(4, 320, y), 0) << "row " << y;
        still_white += cleared_first ? 0 : 1;
    }
    // Overtaken part of the way down: the rows above it cleared, those below not yet.
    EXPECT_GT(still_white, 0);
    EXPECT_LT(still_white, 350);
    EXPECT_EQ(race.At(3, 0, 0), 0);
    EXPECT_EQ(race.At(3, 0, 349), 15);
    EXPECT_EQ(race.At(2, 0, 0), 15);
}

// Only what the work costs moves the clock: reads are spaced by their own
// time, and a wait ends at the first read at or after the edge.
TEST(BeamRaceTest, StatusReadsTakeTheirTimeAndSeeTheEdgeAtTheFirstReadAfterIt) {
    const pc::Beam beam;
    pc::Costs costs;
    costs.status_read = 1'000;
    costs.keyboard_test = 5'000;
    Race race(costs, 7);
    race.adapter->ReadStatus();
    EXPECT_EQ(race.adapter->Now(), 7 + 1'000);
    while (race.adapter->ReadStatus() == 0) {
    }
    const std::int64_t seen = race.adapter->Now() - 1'000;  // when the read that saw it began
    EXPECT_GE(seen, beam.RetraceStart(1));
    EXPECT_LT(seen, beam.RetraceStart(1) + 1'000);
    EXPECT_EQ((seen - 7) % 1'000, 0);
    race.adapter->TestKeyboard();
    EXPECT_EQ(race.adapter->Now(), seen + 1'000 + 5'000);
}

}  // namespace
