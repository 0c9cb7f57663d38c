/*
 * Copies rows into kept_ before a write can change what the beam has already shown. BeforeWrite
 * calls Begin when the refresh changes and KeepRowsScannedBy once next_row_ns_ is reached. Shown
 * then adds the remaining rows from video memory.
 */
#include "platform/adapter/scanout.h"

#include <cstring>

namespace pc {

ScanOut::ScanOut(const Beam& beam, int width, int height)
    : beam_(beam), width_(width), height_(height), kept_(static_cast<std::size_t>(width) * height, 0) {}

void ScanOut::Begin(std::int64_t refresh) {
    refresh_ = refresh;
    rows_kept_ = 0;
    next_row_ns_ = beam_.RowScanned(refresh, 0);
}

void ScanOut::KeepRows(int from, int to, const Framebuffer& video) {
    const std::size_t row = static_cast<std::size_t>(width_);
    std::memcpy(kept_.data() + from * row, video.Pixels().data() + from * row, (to - from) * row);
}

void ScanOut::KeepRowsScannedBy(std::int64_t ns, const Framebuffer& video) {
    const int scanned = beam_.RowsScannedBy(refresh_, ns);
    if (scanned > rows_kept_) KeepRows(rows_kept_, scanned, video);
    rows_kept_ = scanned;
    // Once all rows are kept, the largest time stops BeforeWrite from copying again for this
    // refresh.
    next_row_ns_ = scanned < height_ ? beam_.RowScanned(refresh_, scanned) : std::numeric_limits<std::int64_t>::max();
}

const std::uint8_t* ScanOut::Shown(std::int64_t refresh, const Framebuffer& video, bool* put_together) {
    *put_together = refresh == refresh_ && rows_kept_ > 0;
    if (!*put_together) return video.Pixels().data();
    KeepRows(rows_kept_, height_, video);
    rows_kept_ = height_;
    return kept_.data();
}

}  // namespace pc
