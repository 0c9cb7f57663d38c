// What a recorded video holds, as Debian's ffprobe and ffmpeg read it, and
// the scaled picture a recording should show, worked out from a raw PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/png_read.h"

namespace testing_support {

struct VideoInfo {
    std::string codec, profile, pixel_format;
    int width = 0, height = 0;
    std::int64_t time_base_num = 0, time_base_den = 1;  // seconds per tick
    std::vector<std::int64_t> pts, durations;            // per frame, in ticks
    std::int64_t duration_ticks = -1;                    // the stream's, where the container keeps one
    std::int64_t duration_us = -1;                       // the file's, as ffprobe gives it (to the microsecond)
};

// Empty codec when the file cannot be read.
VideoInfo ProbeVideo(const std::string& path);
// Frames `indices` (counting from 0) as rows of RGB, in order; with no
// indices, every frame.
std::vector<std::vector<std::uint8_t>> DecodeFrames(const std::string& path, const std::vector<int>& indices);
// A raw picture (the adapter's colours) at 4:3 inside width x height: what
// the scaler makes of it.
RgbImage ScaledRaw(const RgbImage& raw, int width, int height);
// The same of a raw PNG, as rows of RGB.
std::vector<std::uint8_t> ScaledPng(const std::string& png_path, int width, int height);
// The largest difference of any channel of any pixel.
int LargestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace testing_support
