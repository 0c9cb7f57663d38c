// platform/adapter/: the emulated VGA adapter (framebuffer and palette,
// beam and clock, scan-out and pacing) and the screen interface it scans
// out to. It knows no screen.
//
// The emulated display adapter: video memory and palette, the beam that
// sweeps them, the input status register that reports the vertical retrace,
// and the scan-out that hands each refresh's picture to the screens.
//
// Scan-out is exact without a thread of its own: the picture of a refresh
// is the framebuffer as it stood when that refresh's retrace began, and the
// framebuffer only changes through this layer, so every pending refresh is
// scanned out before the next change (and before any status read answers).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/adapter/beam.h"
#include "platform/adapter/clock.h"
#include "platform/adapter/framebuffer.h"
#include "platform/adapter/pacing.h"
#include "platform/adapter/screen.h"

namespace pc {

class Adapter {
public:
    Adapter(int width, int height, std::unique_ptr<Clock> clock, std::vector<std::unique_ptr<Screen>> screens);

    // For writing: scans out what is due first, so the change lands in the
    // next refresh, not in one that has already begun.
    Framebuffer& VideoForWrite();
    Palette& PaletteForWrite();
    const Framebuffer& Video() const { return video_; }

    // Port 0x3DA: bit 3 set while the vertical retrace is under way.
    std::uint8_t ReadStatus();

    std::int64_t Now() { return clock_->Now(); }
    const Beam& GetBeam() const { return beam_; }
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
    void CatchUp(std::int64_t now);
    void UpdateScreens();
    // The picture as it stands, with what was written since the last one.
    Picture TakePicture();
    Picture PictureWith(const Rect& changed) const;

    Framebuffer video_;
    Palette palette_;
    Beam beam_;
    std::unique_ptr<Clock> clock_;
    std::vector<std::unique_ptr<Screen>> screens_;
    std::vector<ScreenParts> parts_;  // each screen's, in the same order
    std::int64_t scanned_ = 0;
    int last_status_ = -1;  // no read yet
    bool keep_pacing_ = false;
    PacingLog pacing_;
};

}  // namespace pc
