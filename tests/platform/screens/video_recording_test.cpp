// Recording the run as a video, read back with Debian's ffprobe and ffmpeg:
// every refresh one frame at the beam's exact rate, each frame the 4:3
// scaling of the picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/video_read.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunProgram;

// One refresh: 800 dots by 449 lines at 25.175 MHz.
constexpr std::int64_t kPeriodNum = 359'200, kPeriodDen = 25'175'000;

struct Format {
    const char* suffix;
    const char* codec;
    const char* pixel_format;
    int tolerance;  // the largest difference of a channel from the scaling
};

// H.264 as browsers play it is lossy; VP9 is lossless but for the rounding
// to the studio range; the MKV is lossless in RGB.
const Format kFormats[] = {
    {".mp4", "h264", "yuv420p", 16},
    {".webm", "vp9", "yuv420p", 2},
    {".mkv", "h264", "gbrp", 0},
};

class VideoRecordingTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testing_support::MakeTempDir(); }

    std::string Record(int n, const std::string& name, const std::string& size = "") const {
        RunOptions options;
        options.env = {{"CUBE_DISPLAY", "none"}, {"CUBE_KEY_AT", std::to_string(n)}, {"CUBE_RECORD", dir_ + "/" + name}};
        if (!size.empty()) options.env["CUBE_RECORD_SIZE"] = size;
        const auto r = RunProgram(CUBE_BINARY, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return dir_ + "/" + name;
    }

    std::string dir_;
};

TEST_F(VideoRecordingTest, EveryRefreshIsOneFrameAtTheBeamsExactRate) {
    // Refresh 1 is blank; refreshes 2 to 256 show frames 1 to 255, and the
    // last picture (frame 256) is held for one refresh more: 256 frames.
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.suffix);
        const auto video = testing_support::ProbeVideo(Record(256, std::string("turn") + f.suffix));
        EXPECT_EQ(video.codec, f.codec);
        EXPECT_EQ(video.pixel_format, f.pixel_format);
        EXPECT_EQ(video.width, 1280);
        EXPECT_EQ(video.height, 960);
        ASSERT_EQ(video.pts.size(), 256u);
        for (std::size_t i = 0; i < video.pts.size(); ++i) {
            // pts * tb against i refreshes, both as fractions of a second.
            const std::int64_t exact_num = static_cast<std::int64_t>(i) * kPeriodNum * video.time_base_den;
            const std::int64_t got_num = video.pts[i] * video.time_base_num * kPeriodDen;
            const std::int64_t tick = video.time_base_num * kPeriodDen;
            if (std::string(f.suffix) == ".mp4") {
                // The MP4 keeps the exact times.
                ASSERT_EQ(got_num, exact_num) << i;
                ASSERT_EQ(video.durations[i] * video.time_base_num * kPeriodDen, kPeriodNum * video.time_base_den) << i;
            } else {
                // Matroska counts milliseconds: each time rounded on its own, never drifting.
                ASSERT_LE(std::abs(got_num - exact_num) * 2, tick) << i;
            }
        }
    }
}

// The last picture is held for its refresh like every other: a video of n
// frames lasts n refreshes, exactly in the MP4, to the millisecond in
// Matroska's milliseconds.
TEST_F(VideoRecordingTest, AVideoLastsItsFramesRefreshesWithTheLastOneHeld) {
    for (const Format& f : kFormats) {
        for (int frames : {1, 2, 70}) {
            SCOPED_TRACE(std::string(f.suffix) + ", " + std::to_string(frames) + " frames");
            const auto video = testing_support::ProbeVideo(Record(frames, "held" + std::to_string(frames) + f.suffix));
            ASSERT_EQ(video.pts.size(), static_cast<std::size_t>(frames));
            const std::int64_t exact_us_times_den = frames * kPeriodNum * 1'000'000;  // over kPeriodDen
            ASSERT_GE(video.duration_us, 0);
            EXPECT_LE(std::abs(video.duration_us * kPeriodDen - exact_us_times_den), 1'000 * kPeriodDen)
                << video.duration_us << " us for " << frames << " refreshes";
            if (std::string(f.suffix) == ".mp4") {
                EXPECT_EQ(video.duration_ticks * video.time_base_num * kPeriodDen,
                          frames * kPeriodNum * video.time_base_den);
            }
        }
    }
}

TEST_F(VideoRecordingTest, FramesShowTheFourThreeScalingOfThePicture) {
    // Frame i of the video is the picture of frame i + 1 of the run, which
    // a PNG of a run of i + 1 frames holds exactly.
    const std::vector<int> frames = {0, 64, 127};
    std::vector<std::string> pngs;
    for (int i : frames) pngs.push_back(Record(i + 1, "still" + std::to_string(i) + ".png"));
    struct Size {
        const char* setting;
        int width, height;
    };
    for (const Format& f : kFormats) {
        for (const Size& size : {Size{"", 1280, 960}, Size{"1000x600", 1000, 600}, Size{"640x600", 640, 600}}) {
            SCOPED_TRACE(std::string(f.suffix) + " " + size.setting);
            const std::string path = Record(128, std::string("still") + size.setting + f.suffix, size.setting);
            const auto decoded = testing_support::DecodeFrames(path, frames);
            ASSERT_EQ(decoded.size(), frames.size());
            for (std::size_t k = 0; k < frames.size(); ++k) {
                const auto expected = testing_support::ScaledPng(pngs[k], size.width, size.height);
                EXPECT_LE(testing_support::LargestDifference(decoded[k], expected), f.tolerance) << "frame " << frames[k];
            }
        }
    }
}

}  // namespace
