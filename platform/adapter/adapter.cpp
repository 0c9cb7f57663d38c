#include "platform/adapter/adapter.h"

namespace pc {

namespace {
constexpr std::uint8_t kRetraceBit = 0x08;
// Screens do their slow work only when the next retrace is at least this far off.
constexpr std::int64_t kUpdateMarginNs = 4'000'000;
// The planar 16-colour modes keep eight pixels of a row in a byte of each plane.
constexpr int kPixelsPerByte = 8;

// The first time from `now` on, in steps of `step`, that is at or after `at`:
// when a poll that reads every `step` first sees what happens at `at`.
std::int64_t FirstReadAtOrAfter(std::int64_t at, std::int64_t now, std::int64_t step) {
    if (step <= 0 || at <= now) return at;
    return now + (at - now + step - 1) / step * step;
}
}  // namespace

Adapter::Adapter(int width, int height, std::unique_ptr<Clock> clock, std::vector<std::unique_ptr<Screen>> screens,
                 const Costs& costs)
    : video_(width, height),
      palette_(DefaultPalette()),
      beam_(TimingForRows(height)),
      costs_(costs),
      timed_(!costs.Free()),
      clock_(std::move(clock)),
      screens_(std::move(screens)),
      scan_(beam_, width, height),
      clear_row_ns_(costs.clear_byte * (width / kPixelsPerByte)) {
    for (auto& screen : screens_) parts_.push_back(screen->Parts());
}

void Adapter::BeforeWrite() {
    const std::int64_t now = clock_->Now();
    CatchUp(now);
    UpdateIfDue();
    scan_.BeforeWrite(scanned_ + 1, now, video_);
    written_since_read_ = true;
}

Framebuffer& Adapter::VideoForWrite() {
    BeforeWrite();
    blank_ = false;  // whatever the caller writes
    return video_;
}

Palette& Adapter::PaletteForWrite() {
    CatchUp(clock_->Now());
    return palette_;
}

// Each row is written at its time; the clear lasts until the last one is done.
void Adapter::BeforeRow() {
    BeforeWrite();
    Charge(clear_row_ns_);
}

void Adapter::BeforePixel() {
    BeforeWrite();
    if (line_colour_ != 0) blank_ = false;
    Charge(costs_.line_pixel);
}

void Adapter::Clear(std::uint8_t colour) {
    if (clear_row_ns_ == 0) {
        BeforeWrite();
        video_.Fill(colour);
    } else {
        video_.Fill(colour, this);
    }
    blank_ = colour == 0;
}

void Adapter::Line(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::uint8_t colour,
                   std::uint16_t pattern) {
    Charge(costs_.line_call);
    if (costs_.line_pixel == 0) {
        BeforeWrite();
        video_.Line(x1, y1, x2, y2, colour, pattern);
        if (colour != 0 && pattern != 0) blank_ = false;
        return;
    }
    line_colour_ = colour;
    video_.Line(x1, y1, x2, y2, colour, pattern, this);
}

Picture Adapter::TakePicture() {
    return Picture{video_.Width(), video_.Height(), video_.Pixels().data(), &palette_, video_.TakeWritten()};
}

// A refresh that rows of were kept for shows what was written during it
// only in part; the rest shows in the next one.
void Adapter::Present(std::int64_t refresh) {
    Picture picture = TakePicture();
    bool put_together = false;
    picture.pixels = scan_.Shown(refresh, video_, &put_together);
    const Rect written = picture.changed;
    picture.changed = Union(written, carried_);
    carried_ = put_together ? written : Rect{};
    scanned_ = refresh;
    if (keep_pacing_) pacing_.RefreshShown(put_together ? pacing_.Compare(picture.pixels, video_.Pixels().size()) : Shown());
    for (auto& screen : screens_) screen->Present(picture, refresh);
}

// On a period machine a frame spans many refreshes: each is handed over
// when the host's clock reaches it, and the screens show it then, unless
// the host is already past the next one (it would be replaced at once: a
// screen that blends refreshes blends it in). The one a status read hands
// over is shown right after the read returns, so that the screens' work
// does not delay the frame that begins there.
void Adapter::CatchUp(std::int64_t now, bool for_read) {
    const std::int64_t due = beam_.RetracesBegunBy(now);
    if (due <= scanned_) return;
    while (scanned_ < due) {
        const std::int64_t refresh = scanned_ + 1;
        if (timed_) clock_->WaitForHost(beam_.RetraceStart(refresh));
        Present(refresh);
        if (!timed_ || clock_->HostNow() >= beam_.RetraceStart(refresh + 1)) continue;
        if (for_read && refresh == due) {
            update_due_ = true;
        } else {
            UpdateScreens();
        }
    }
    for (const ScreenParts& parts : parts_) {
        if (!parts.holder) continue;
        if (const std::int64_t held = parts.holder->TakeHeldNs(); held > 0) clock_->Exclude(held);
    }
    if (keep_pacing_) pacing_.PictureShown(MonotonicNow());
}

// Video memory as it stands: nothing yet, the frame last drawn (a status
// read has come since its last write), or a frame under way.
PacingLog::Shown Adapter::Shown() const {
    if (blank_) return PacingLog::Shown::None;
    return written_since_read_ ? PacingLog::Shown::Part : PacingLog::Shown::Whole;
}

// Only a period machine's refreshes are put together from rows: only it
// needs the frame kept to compare them with.
void Adapter::FrameDrawn() {
    written_since_read_ = false;
    if (keep_pacing_ && timed_) pacing_.FrameDrawn(video_.Pixels().data(), video_.Pixels().size());
}

void Adapter::UpdateIfDue() {
    if (!update_due_) return;
    update_due_ = false;
    UpdateScreens();
}

std::uint8_t Adapter::ReadStatus() {
    UpdateIfDue();
    if (written_since_read_) FrameDrawn();
    std::int64_t now = clock_->Now();
    bool retrace = beam_.InRetrace(now);
    if (static_cast<int>(retrace) == last_status_) {
        // Nothing would change for this read: let the clock pass the time
        // until the read that sees the next change (a virtual clock jumps
        // to it).
        clock_->Idle(FirstReadAtOrAfter(beam_.NextChange(now), now, costs_.status_read));
        now = clock_->Now();
        retrace = beam_.InRetrace(now);
    }
    CatchUp(now, true);
    // Measured once the scan-out is done: the read returns only then.
    if (retrace && last_status_ == 0 && keep_pacing_) {
        const std::int64_t refresh = beam_.RetracesBegunBy(now);
        pacing_.EdgeSeen(refresh, beam_.RetraceStart(refresh), clock_->Now(), clock_->HostNow());
    }
    if (!retrace && last_status_ != 0 && beam_.NextChange(now) - now >= kUpdateMarginNs) UpdateScreens();
    last_status_ = retrace ? 1 : 0;
    Charge(costs_.status_read);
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
