// platform/adapter/: the emulated VGA adapter (framebuffer and palette,
// beam and clock, scan-out and pacing, what the work costs) and the screen
// interface it scans out to. It knows no screen.
//
// The emulated display adapter: video memory and palette, the beam that
// sweeps them, the input status register that reports the vertical retrace,
// and the scan-out that hands each refresh's picture to the screens.
//
// Scan-out is exact without a thread of its own: each row of a refresh
// shows video memory as it stood when the beam passed that row
// (scanout.h), the refresh is handed over when its retrace begins, and
// video memory only changes through this layer, so every pending refresh is
// scanned out before the next change (and before any status read answers).
//
// On a period machine the work takes emulated time (costs.h): a clear
// writes its rows and a line its pixels one after another, each at its
// time, so that the beam can overtake a clear or a line under way; each
// status read and each keyboard test takes its time too. The ideal
// machine's work takes none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/adapter/beam.h"
#include "platform/adapter/clock.h"
#include "platform/adapter/costs.h"
#include "platform/adapter/framebuffer.h"
#include "platform/adapter/pacing.h"
#include "platform/adapter/scanout.h"
#include "platform/adapter/screen.h"

namespace pc {

class Adapter final : private WriteClock {
public:
    Adapter(int width, int height, std::unique_ptr<Clock> clock, std::vector<std::unique_ptr<Screen>> screens,
            const Costs& costs = {});

    // For writing now, at once: scans out what is due first, so the change
    // lands in the refresh the beam has not reached yet.
    Framebuffer& VideoForWrite();
    Palette& PaletteForWrite();
    const Framebuffer& Video() const { return video_; }

    // The graphics library's writes, in emulated time.
    void Clear(std::uint8_t colour);
    void Line(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::uint8_t colour,
              std::uint16_t pattern);
    // The program's own work and its calls into the C runtime.
    void Spend(Work work, std::int64_t count) {
        Charge(costs_.Of(work) * count);
        UpdateIfDue();
    }

    // Port 0x3DA: bit 3 set while the vertical retrace is under way.
    std::uint8_t ReadStatus();

    std::int64_t Now() { return clock_->Now(); }
    const Beam& GetBeam() const { return beam_; }
    const Costs& GetCosts() const { return costs_; }
    // The keyboard test's own time; then whether a screen has a key waiting.
    void TestKeyboard() {
        Charge(costs_.keyboard_test);
        UpdateIfDue();
    }
    bool KeyWaiting();

    // Ends the run: what is due is scanned out and the picture as it stands
    // goes to every screen as the last. Returns the error lines, if any.
    std::vector<std::string> Finish();
    // The screens' Restorer parts, from signal handlers.
    void Restore();
    void Suspend();
    void Resume();
    // Keeps pacing figures from now on; PacingReport gives them, after Finish.
    void KeepPacing() { keep_pacing_ = true; }
    std::string PacingReport();

private:
    void Charge(std::int64_t ns) {
        if (ns != 0) clock_->Spend(ns);
    }
    // Before video memory changes now.
    void BeforeWrite();
    void CatchUp(std::int64_t now, bool for_read = false);
    void UpdateIfDue();
    void Present(std::int64_t refresh);
    void UpdateScreens();
    // The picture as it stands, with what was written since the last one.
    Picture TakePicture();
    // A status read, the first since something was written: the frame is drawn.
    void FrameDrawn();
    PacingLog::Shown Shown() const;

    void BeforeRow() override;
    void BeforePixel() override;

    Framebuffer video_;
    Palette palette_;
    Beam beam_;
    Costs costs_;
    bool timed_;  // the work takes time: a period machine
    std::unique_ptr<Clock> clock_;
    std::vector<std::unique_ptr<Screen>> screens_;
    std::vector<ScreenParts> parts_;  // each screen's, in the same order
    ScanOut scan_;
    std::int64_t scanned_ = 0;
    Rect carried_;  // what the last refresh did not show of what was written during it
    int last_status_ = -1;  // no read yet
    bool written_since_read_ = false;
    bool update_due_ = false;
    // For the pacing figures: video memory holds nothing but colour 0
    // (nothing drawn since a clear), and the colour of the line under way.
    bool blank_ = true;
    std::uint8_t line_colour_ = 0;  // the refresh a status read handed over is yet to be shown
    std::int64_t clear_row_ns_ = 0;
    bool keep_pacing_ = false;
    PacingLog pacing_;
};

}  // namespace pc
