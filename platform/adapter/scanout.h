// The monitor racing the beam: each row of a refresh shows video memory as
// it stood when the beam passed that row. Video memory changes only
// through the adapter, which says so before each write: the rows of the
// refresh under way that the beam has already passed are then kept as they
// were, once, and a refresh is put together from them and video memory when
// it is handed over. A refresh during whose rows nothing was written is
// video memory itself: nothing is copied (the ideal machine writes only at
// the retrace, long before the first row).
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "platform/adapter/beam.h"
#include "platform/adapter/framebuffer.h"

namespace pc {

class ScanOut {
public:
    ScanOut(const Beam& beam, int width, int height);

    // Video memory is about to change at `ns`, while the beam scans
    // refresh `refresh`.
    void BeforeWrite(std::int64_t refresh, std::int64_t ns, const Framebuffer& video) {
        if (refresh != refresh_) Begin(refresh);
        if (ns >= next_row_ns_) KeepRowsScannedBy(ns, video);
    }
    // The pixels refresh `refresh` showed, now that its rows are all
    // scanned; valid until the next call. Sets *put_together when rows of
    // it were kept, so that it differs from video memory.
    const std::uint8_t* Shown(std::int64_t refresh, const Framebuffer& video, bool* put_together);

private:
    void Begin(std::int64_t refresh);
    void KeepRowsScannedBy(std::int64_t ns, const Framebuffer& video);
    void KeepRows(int from, int to, const Framebuffer& video);

    const Beam& beam_;
    int width_, height_;
    std::vector<std::uint8_t> kept_;
    std::int64_t refresh_ = 0;  // the refresh whose rows are kept
    int rows_kept_ = 0;         // rows 0 to rows_kept_ - 1 of it
    std::int64_t next_row_ns_ = std::numeric_limits<std::int64_t>::max();
};

}  // namespace pc
