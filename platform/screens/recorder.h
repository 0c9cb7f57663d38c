// The recorders: the last picture as a PNG, the whole run as a GIF or a
// video. Each gives a screen, or nullptr with a reason line in *reason.
#pragma once

#include <memory>
#include <string>

#include "platform/adapter/screen.h"
#include "platform/files/video.h"

namespace pc {

// How big a recording is: the adapter's own pixels, or width x height with
// the picture at 4:3 and black bars, as the monitor showed it.
struct RecordSize {
    bool raw = true;
    int width = 0, height = 0;
    friend bool operator==(const RecordSize&, const RecordSize&) = default;
};

// For pictures of width x height; a video's frames last `period` each.
std::unique_ptr<Screen> OpenPngRecorder(const std::string& path, RecordSize size, int width, int height,
                                        std::string* reason);
// With `blend`, each image of the GIF is the blend of the two refreshes it
// stands for (picture/blend.h), else the second of them.
std::unique_ptr<Screen> OpenGifRecorder(const std::string& path, RecordSize size, int width, int height, bool blend,
                                        std::string* reason);
std::unique_ptr<Screen> OpenVideoRecorder(const std::string& path, VideoFormat format, RecordSize size, int width,
                                          int height, FramePeriod period, std::string* reason);

}  // namespace pc
