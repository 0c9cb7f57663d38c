// A video written as it goes (FFmpeg's libraries), one frame a refresh,
// each frame's time an exact whole number of refresh periods.
//   .mp4:  H.264 (libx264), 4:2:0, the format every browser and player
//          plays. Lines are white on black and the smoothing makes only
//          greys, which have no colour to halve, so 4:2:0 blurs nothing.
//   .webm: VP9 (libvpx), 4:2:0, likewise for browsers.
//   .mkv:  H.264 lossless in RGB (libx264rgb): the exact pixels of every
//          frame, for editing and for players built on FFmpeg.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

enum class VideoFormat { Mp4, WebM, Mkv };

// The length of one frame: numerator / denominator seconds.
struct FramePeriod {
    int numerator = 1, denominator = 1;
};

// Lives in the module cube-video.so (FFmpeg's libraries are some hundred
// with what they bring), made there by cube_make_video_writer.
class VideoWriter {
public:
    virtual ~VideoWriter() = default;

    // Writes the file at `path`, which is opened by name: the MP4's index is
    // moved to the front at the end (so that a browser can start playing at
    // once), which reads the file back. Each call returns an error text, or
    // an empty string; after an error the rest do nothing.
    virtual std::string Open(const std::string& path, VideoFormat format, int width, int height,
                             FramePeriod period) = 0;
    // A frame of 0x00RRGGBB pixels, shown from `index` periods to the next
    // frame's (the last for one period).
    virtual std::string Add(const std::uint32_t* pixels, std::int64_t index) = 0;
    virtual std::string Close() = 0;
};

using MakeVideoWriterFunction = VideoWriter* (*)();
constexpr const char* kVideoModule = "cube-video.so";
constexpr const char* kMakeVideoWriter = "cube_make_video_writer";

}  // namespace pc
