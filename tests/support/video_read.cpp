/*
 * Examines video files by running ffprobe and ffmpeg, and prepares the pictures to compare their
 * frames with. ProbeVideo reads the stream's properties and then each frame's times; DecodeFrames
 * needs its width and height to cut ffmpeg's raw output into frames. ScaledRaw and ScaledPng make
 * the expected RGB bytes with the program's scaler, and LargestDifference measures how far two
 * such buffers lie apart.
 */
#include "tests/support/video_read.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/adapter/framebuffer.h"
#include "platform/picture/scaler.h"
#include "tests/support/png_read.h"
#include "tests/support/run_program.h"

namespace testing_support {

namespace {

RunResult Run(const std::string& program, std::vector<std::string> argv) {
    RunOptions options;
    options.argv = std::move(argv);
    return RunProgram(program, options);
}

// Empty text gives -1, but text that is no number gives 0, so callers look for "N/A" themselves
// where it matters.
std::int64_t Number(const std::string& text) { return text.empty() ? -1 : std::strtoll(text.c_str(), nullptr, 10); }

// Seconds as ffprobe prints them ("0.285362") in microseconds; -1 for "N/A".
std::int64_t Microseconds(const std::string& text) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return -1;
    const auto point = text.find('.');
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // The fraction is padded and cut to six digits: "1.5" becomes 1 * 1000000 + 500000, where
    // reading the 5 alone would give 5 microseconds.
    return Number(text.substr(0, point)) * 1'000'000 + Number((fraction + "000000").substr(0, 6));
}

}  // namespace

VideoInfo ProbeVideo(const std::string& path) {
    VideoInfo info;
    const RunResult stream =
        Run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,profile,pix_fmt,width,height,time_base,duration_ts:format=duration", "-of",
                        "default=noprint_wrappers=1", path});
    if (stream.status != 0) return info;
    std::istringstream lines(stream.out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name") info.codec = value;
        if (key == "profile") info.profile = value;
        if (key == "pix_fmt") info.pixel_format = value;
        if (key == "width") info.width = static_cast<int>(Number(value));
        if (key == "height") info.height = static_cast<int>(Number(value));
        if (key == "duration_ts") info.duration_ticks = value == "N/A" ? -1 : Number(value);
        if (key == "duration") info.duration_us = Microseconds(value);
        if (key == "time_base") {
            // A time base of "1/15360" gives 1 and 15360.
            info.time_base_num = Number(value.substr(0, value.find('/')));
            info.time_base_den = Number(value.substr(value.find('/') + 1));
        }
    }
    // A second run, since these rows are bare values, told apart by position and not by key.
    const RunResult frames = Run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                             "frame=pts,pkt_duration", "-of", "csv=p=0", path});
    std::istringstream rows(frames.out);
    for (std::string row; std::getline(rows, row);) {
        if (row.empty()) continue;  // side data of a frame
        const auto comma = row.find(',');
        info.pts.push_back(Number(row.substr(0, comma)));
        // Number stops at the first character that is not a digit, so a trailing comma does no
        // harm: "1024,512," gives 1024 and 512.
        info.durations.push_back(comma == std::string::npos ? -1 : Number(row.substr(comma + 1, row.find(',', comma + 1))));
    }
    return info;
}

std::vector<std::vector<std::uint8_t>> DecodeFrames(const std::string& path, const std::vector<int>& indices) {
    std::string select;
    // Indices 0 and 5 give eq(n\,0)+eq(n\,5), which is nonzero for exactly those frames. The
    // backslash keeps the comma from ending the filter. Frames come out in the video's order, and
    // an index given twice yields one frame.
    for (int i : indices) select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(i) + ")";
    const VideoInfo info = ProbeVideo(path);
    std::vector<std::string> argv = {"-v", "error", "-i", path};
    // With no indices there is no filter, and the whole video is decoded.
    if (!select.empty()) argv.insert(argv.end(), {"-vf", "select=" + select});
    // Passthrough keeps ffmpeg from repeating or dropping frames to even out the gaps that the
    // selection leaves.
    argv.insert(argv.end(), {"-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    const RunResult r = Run("ffmpeg", argv);
    std::vector<std::vector<std::uint8_t>> out;
    const std::size_t size = static_cast<std::size_t>(info.width) * info.height * 3;
    // A size of 0 must stop here, as the loop below would never advance.
    if (r.status != 0 || size == 0) return out;
    // Raw video has no marks between frames, so the cuts rest on the size alone: 640x350 takes
    // 672000 bytes a frame. An incomplete last frame is left out.
    for (std::size_t at = 0; at + size <= r.out.size(); at += size) {
        out.emplace_back(r.out.begin() + static_cast<std::ptrdiff_t>(at),
                         r.out.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    return out;
}

RgbImage ScaledRaw(const RgbImage& raw, int width, int height) {
    // Back to colour numbers of the default palette, which the program keeps.
    const pc::Palette& palette = pc::DefaultPalette();
    std::vector<std::uint8_t> numbers(static_cast<std::size_t>(raw.width) * raw.height);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const pc::Rgb c{raw.rgb[i * 3], raw.rgb[i * 3 + 1], raw.rgb[i * 3 + 2]};
        // The position in the palette is the colour number, which is what the scaler takes.
        numbers[i] = static_cast<std::uint8_t>(std::find(palette.begin(), palette.end(), c) - palette.begin());
    }
    const pc::Picture picture{raw.width, raw.height, numbers.data(), &palette};
    RgbImage image{width, height, {}};
    for (std::uint32_t p : pc::ScaleFourThree(picture, width, height)) {
        image.rgb.insert(image.rgb.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                           static_cast<std::uint8_t>(p)});
    }
    return image;
}

std::vector<std::uint8_t> ScaledPng(const std::string& png_path, int width, int height) {
    return ScaledRaw(ReadPng(png_path), width, height).rgb;
}

int LargestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    // 256 is more than two bytes can differ by, so buffers of unequal length exceed whatever
    // tolerance a test allows up to 255.
    if (a.size() != b.size()) return 256;
    int largest = 0;
    // The bytes widen to int before the subtraction, so 10 against 200 gives -190 and counts as
    // 190, with no wrap-around.
    for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

}  // namespace testing_support
