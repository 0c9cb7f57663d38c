#include "platform/adapter/adapter.h"

namespace pc {

namespace {
constexpr std::uint8_t kRetraceBit = 0x08;
// Screens do their slow work only when the next retrace is at least this far off.
constexpr std::int64_t kUpdateMarginNs = 4'000'000;
}

Adapter::Adapter(int width, int height, std::unique_ptr<Clock> clock, std::vector<std::unique_ptr<Screen>> screens)
    : video_(width, height),
      palette_(DefaultPalette()),
      beam_(TimingForRows(height)),
      clock_(std::move(clock)),
      screens_(std::move(screens)) {
    for (auto& screen : screens_) parts_.push_back(screen->Parts());
}

Framebuffer& Adapter::VideoForWrite() {
    CatchUp(clock_->Now());
    return video_;
}

Palette& Adapter::PaletteForWrite() {
    CatchUp(clock_->Now());
    return palette_;
}

Picture Adapter::PictureWith(const Rect& changed) const {
    return Picture{video_.Width(), video_.Height(), video_.Pixels().data(), &palette_, changed};
}

Picture Adapter::TakePicture() { return PictureWith(video_.TakeWritten()); }

void Adapter::CatchUp(std::int64_t now) {
    const std::int64_t due = beam_.RetracesBegunBy(now);
    if (due <= scanned_) return;
    Picture picture = TakePicture();
    while (scanned_ < due) {
        ++scanned_;
        for (auto& screen : screens_) screen->Present(picture, scanned_);
        picture.changed = {};  // the next refresh of this batch shows the same
    }
    for (const ScreenParts& parts : parts_) {
        if (!parts.holder) continue;
        if (const std::int64_t held = parts.holder->TakeHeldNs(); held > 0) clock_->Exclude(held);
    }
    if (keep_pacing_) pacing_.PictureShown(MonotonicNow());
}

std::uint8_t Adapter::ReadStatus() {
    std::int64_t now = clock_->Now();
    bool retrace = beam_.InRetrace(now);
    if (static_cast<int>(retrace) == last_status_) {
        // Nothing would change for this read: let the clock pass the time
        // until the next change (a virtual clock jumps to it).
        clock_->Idle(beam_.NextChange(now));
        now = clock_->Now();
        retrace = beam_.InRetrace(now);
    }
    CatchUp(now);
    // Measured once the scan-out is done: the read returns only then.
    if (retrace && last_status_ == 0 && keep_pacing_) {
        pacing_.EdgeSeen(beam_.RetraceStart(beam_.RetracesBegunBy(now)), clock_->Now(), clock_->HostNow());
    }
    if (!retrace && last_status_ != 0 && beam_.NextChange(now) - now >= kUpdateMarginNs) UpdateScreens();
    last_status_ = retrace ? 1 : 0;
    return retrace ? kRetraceBit : 0;
}

void Adapter::UpdateScreens() {
    for (auto& screen : screens_) screen->Update();
}

bool Adapter::KeyWaiting() {
    for (auto& screen : screens_) {
        if (screen->KeyWaiting()) return true;
    }
    return false;
}

std::vector<std::string> Adapter::Finish() {
    CatchUp(clock_->Now());
    std::vector<std::string> errors;
    const Picture last = TakePicture();
    for (auto& screen : screens_) {
        std::string error = screen->Finish(last);
        if (!error.empty()) errors.push_back(std::move(error));
    }
    return errors;
}

std::string Adapter::PacingReport() {
    // The visible screen, first in the list, says when it first showed something.
    std::string extra;
    std::int64_t shown = 0;
    for (const ScreenParts& parts : parts_) {
        if (!parts.pacing) continue;
        extra += parts.pacing->Report();
        if (shown == 0) shown = parts.pacing->FirstShownNs();
    }
    extra += "first_shown_monotonic_ns " + std::to_string(shown) + "\n";
    return pacing_.Text(beam_.RetracesBegunBy(clock_->Now()), extra);
}

void Adapter::Restore() {
    for (const ScreenParts& parts : parts_) {
        if (parts.restorer) parts.restorer->Restore();
    }
}

void Adapter::Suspend() {
    for (const ScreenParts& parts : parts_) {
        if (parts.restorer) parts.restorer->Suspend();
    }
}

void Adapter::Resume() {
    for (const ScreenParts& parts : parts_) {
        if (parts.restorer) parts.restorer->Resume();
    }
}

}  // namespace pc
