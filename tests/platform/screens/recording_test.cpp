// Recording the run as an animated GIF, raw and at 4:3, and the files every
// recording leaves or must not.
#include <dirent.h>
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/files/png.h"
#include "tests/support/child.h"
#include "tests/support/library_message.h"
#include "tests/support/png_read.h"
#include "tests/support/run_program.h"
#include "tests/support/standard_palette.h"
#include "tests/support/video_read.h"
#include "tests/support/wait.h"

namespace {

using testing_support::RunOptions;
using testing_support::RunProgram;

// What a decoded GIF shows, in a form that can be compared with a PNG. A file that cannot be
// opened or read leaves the defaults, so its image count of 0 fails the tests' checks.
struct Gif {
    int images = 0;
    // In hundredths of a second, the unit of the format; an image without a control block adds no
    // entry.
    std::vector<int> delays;
    bool loops_forever = false;
    std::vector<std::array<std::uint8_t, 3>> palette;
    std::vector<std::vector<std::uint8_t>> frames;  // each image drawn over the last, as RGB
    // The file's length in bytes.
    long size = 0;
};

Gif Decode(const std::string& path) {
    Gif out;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) return out;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return out;
    }
    out.images = gif->ImageCount;
    for (int i = 0; gif->SColorMap && i < gif->SColorMap->ColorCount; ++i) {
        const GifColorType c = gif->SColorMap->Colors[i];
        out.palette.push_back({c.Red, c.Green, c.Blue});
    }
    // Holds palette indexes, not colours, and lives across the loop: an image may cover only part
    // of the screen, and the rest must keep what earlier images drew.
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(gif->SWidth) * gif->SHeight, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock gcb;
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) out.delays.push_back(gcb.DelayTime);
        // The loop setting is spread over two neighbouring blocks, the application's name and then
        // its data, so the blocks are looked at in pairs and the last one has no partner.
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = image.ExtensionBlocks[e];
            const ExtensionBlock& sub = image.ExtensionBlocks[e + 1];
            // The data block is a 1 followed by a two-byte repeat count, low byte first. A count
            // of 0 means repeat for ever; another count would leave the flag false.
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0 && sub.ByteCount == 3 && sub.Bytes[0] == 1 &&
                sub.Bytes[1] == 0 && sub.Bytes[2] == 0) {
                out.loops_forever = true;
            }
        }
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                // The image's own offset is added, so a small changed area lands in its place on
                // the screen.
                canvas[static_cast<std::size_t>(d.Top + y) * gif->SWidth + d.Left + x] =
                    image.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
            }
        }
        std::vector<std::uint8_t> rgb;
        // Colours are looked up afresh for the whole canvas after each image, so every frame is a
        // full picture of width * height * 3 bytes.
        for (auto index : canvas) rgb.insert(rgb.end(), out.palette[index].begin(), out.palette[index].end());
        out.frames.push_back(std::move(rgb));
    }
    DGifCloseFile(gif, &error);
    out.size = static_cast<long>(testing_support::ReadFile(path).size());
    return out;
}

// Runs the real program with its output in a folder made for the one test. The folder starts
// empty, so counting its entries shows whether a run left temporary files.
class RecordingTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testing_support::MakeTempDir(); }

    // A run without a display that ends by a scripted key at `n`, which makes frame n the last
    // picture recorded. An empty `size` leaves CUBE_RECORD_SIZE unset and so picks the default of
    // the file's kind; it is not passed on as an empty value, which would be refused.
    RunOptions Headless(int n, const std::string& record, const std::string& size = "") const {
        RunOptions options;
        options.env = {{"CUBE_DISPLAY", "none"}, {"CUBE_KEY_AT", std::to_string(n)}, {"CUBE_RECORD", record}};
        if (!size.empty()) options.env["CUBE_RECORD_SIZE"] = size;
        return options;
    }

    static void WriteEarlier(const std::string& path) {
        FILE* f = fopen(path.c_str(), "w");
        fputs("earlier", f);
        fclose(f);
    }

    // What the watch saw happen to the entry `name` of the folder, in
    // order; IN_Q_OVERFLOW if it lost events.
    static std::vector<std::uint32_t> EventsOn(int watch, const std::string& name) {
        std::vector<std::uint32_t> events;
        // The kernel writes event records straight into this buffer and they are read in place
        // through a cast, so it needs their alignment.
        alignas(inotify_event) char buffer[65536];
        // The watch must be non-blocking: reading stops when no event is left, and a blocking one
        // would hang here. It has to be called after the run has ended, or later events would be
        // missed.
        for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if ((event->mask & IN_Q_OVERFLOW) != 0) events.push_back(IN_Q_OVERFLOW);
                // A record carries a name only when len is above 0. The mask is cut down to the
                // event kinds, so an added flag does not spoil the comparison.
                if (event->len > 0 && name == event->name) events.push_back(event->mask & IN_ALL_EVENTS);
                // Records vary in length: len counts the name with its padding, and the next
                // record starts right behind it.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return events;
    }

    // Names that begin with a dot are left out of the count, the folder's own "." and ".." among
    // them.
    int Entries() const {
        int n = 0;
        DIR* d = opendir(dir_.c_str());
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
        return n;
    }

    std::string dir_;
};

TEST_F(RecordingTest, EverySecondRefreshFromTheFirstPictureToTheLast) {
    // Refresh 1 is still blank; refreshes 2, 4, ... show frames 1, 3, ...;
    // the last picture (frame N) comes last.
    for (int n : {1, 2, 7, 256}) {
        SCOPED_TRACE(n);
        const std::string gif_path = dir_ + "/run" + std::to_string(n) + ".gif";
        ASSERT_EQ(RunProgram(CUBE_BINARY, Headless(n, gif_path, "raw")).status, 0);
        const Gif gif = Decode(gif_path);
        // For n = 7 the frames are 1, 3, 5 and 7, which is 4. For n = 256 they are the 128 odd
        // ones and then frame 256 itself, which is 129.
        EXPECT_EQ(gif.images, n / 2 + 1);
        EXPECT_TRUE(gif.loops_forever);
        ASSERT_EQ(gif.palette.size(), 16u);
        EXPECT_EQ(gif.palette[0], (std::array<std::uint8_t, 3>{0, 0, 0}));
        EXPECT_EQ(gif.palette[15], (std::array<std::uint8_t, 3>{255, 255, 255}));
        EXPECT_EQ(gif.palette[1], (std::array<std::uint8_t, 3>{0, 0, 0xAA}));
        ASSERT_EQ(gif.delays.size(), static_cast<std::size_t>(gif.images));
        // Six delays of 3 and one of 2 make 20 hundredths for seven images. Those stand for 14
        // refreshes, so playback keeps to 70 refreshes a second though the format cannot express a
        // single one exactly.
        for (int i = 0; i < gif.images; ++i) EXPECT_EQ(gif.delays[i], i % 7 == 6 ? 2 : 3) << i;

        const std::string first_png = dir_ + "/first.png", last_png = dir_ + "/last" + std::to_string(n) + ".png";
        // The PNG of a run holds its last picture, so a run ended at 1 gives the GIF's first frame
        // and one ended at n its last. PNGs are raw by default, hence the raw GIF to compare them
        // with.
        ASSERT_EQ(RunProgram(CUBE_BINARY, Headless(1, first_png)).status, 0);
        ASSERT_EQ(RunProgram(CUBE_BINARY, Headless(n, last_png)).status, 0);
        EXPECT_EQ(gif.frames.front(), testing_support::ReadPng(first_png).rgb);
        EXPECT_EQ(gif.frames.back(), testing_support::ReadPng(last_png).rgb);
    }
}

TEST_F(RecordingTest, AtFourThreeEachImageIsTheScaledPictureExactly) {
    // The greys of the smoothing are all in the GIF's table, so what a
    // viewer shows is the scaling itself, bars included, centred.
    struct Size {
        const char* setting;
        int width, height;
    };
    const std::string first_png = dir_ + "/first.png", last_png = dir_ + "/last.png";
    ASSERT_EQ(RunProgram(CUBE_BINARY, Headless(1, first_png)).status, 0);
    ASSERT_EQ(RunProgram(CUBE_BINARY, Headless(7, last_png)).status, 0);
    // The empty setting stands for the default of 640x480. 800x480 leaves bars of 80 columns at
    // the sides and 640x600 bars of 60 rows above and below; the others are 4:3 already.
    for (const Size& size : {Size{"", 640, 480}, Size{"800x480", 800, 480}, Size{"640x600", 640, 600},
                             Size{"320x240", 320, 240}, Size{"1280x960", 1280, 960}}) {
        SCOPED_TRACE(size.setting);
        const std::string path = dir_ + "/run" + size.setting + ".gif";
        ASSERT_EQ(RunProgram(CUBE_BINARY, Headless(7, path, size.setting)).status, 0);
        const Gif gif = Decode(path);
        ASSERT_EQ(gif.images, 4);
        // Compared inside EXPECT_TRUE, so a mismatch does not print two lists of 640 * 480 * 3 =
        // 921600 bytes or more.
        EXPECT_TRUE(gif.frames.front() == testing_support::ScaledPng(first_png, size.width, size.height));
        EXPECT_TRUE(gif.frames.back() == testing_support::ScaledPng(last_png, size.width, size.height));
    }
    // A 4:3 PNG is the same scaling.
    const std::string png = dir_ + "/scaled.png";
    ASSERT_EQ(RunProgram(CUBE_BINARY, Headless(7, png, "800x480")).status, 0);
    const auto scaled = testing_support::ReadPng(png);
    EXPECT_EQ(scaled.width, 800);
    EXPECT_TRUE(scaled.rgb == testing_support::ScaledPng(last_png, 800, 480));
}

TEST_F(RecordingTest, AWholeTurnStaysWellUnderOneMegabyte) {
    const std::string path = dir_ + "/turn.gif";
    ASSERT_EQ(RunProgram(CUBE_BINARY, Headless(256, path)).status, 0);
    const Gif gif = Decode(path);
    EXPECT_EQ(gif.images, 129);
    // The bound actually held is 300,000 bytes, at the default size of 640x480. It guards the
    // saving made by storing only what changed between images.
    EXPECT_LT(gif.size, 300'000);
}

TEST_F(RecordingTest, AFailedWriteAtTheEndKeepsTheEarlierFile) {
    for (const char* name : {"turn.gif", "turn.png", "turn.mp4", "turn.webm", "turn.mkv"}) {
        SCOPED_TRACE(name);
        const std::string path = dir_ + "/" + name;
        FILE* f = fopen(path.c_str(), "w");
        fputs("earlier", f);
        fclose(f);
        RunOptions options = Headless(256, path);
        // The limit lets the recording start and then makes a write fail partway, with the
        // system's "File too large". The earlier file is far smaller and is not affected.
        options.file_size_limit = 300;  // the disk is full after 300 bytes
        const auto r = RunProgram(CUBE_BINARY, options);
        EXPECT_NE(r.status, 0);
        // rfind from position 0 finds the text only at the very start, so this asks whether the
        // error begins with the setting and its path.
        EXPECT_EQ(r.err.rfind("cube: CUBE_RECORD=" + path + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
        EXPECT_EQ(testing_support::ReadFile(path), "earlier");
        EXPECT_EQ(Entries(), 1) << "no temporary file is left behind";
        // The next kind must find the folder empty, or its count of one entry would be wrong.
        std::remove(path.c_str());
    }
}

// The finished file cannot be put in place: every rename fails.
TEST_F(RecordingTest, AFailedRenameKeepsTheEarlierFileWhole) {
    for (const char* name : {"turn.gif", "turn.png", "turn.mp4", "turn.webm", "turn.mkv"}) {
        SCOPED_TRACE(name);
        const std::string path = dir_ + "/" + name;
        WriteEarlier(path);
        RunOptions options = Headless(70, path);
        // The preloaded library makes the rename fail, so the recording itself is complete and
        // only the last step goes wrong.
        options.env["LD_PRELOAD"] = CUBE_FAILING_RENAME;
        // A sanitized program wants its runtime first of all libraries.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // Options already set for the test run are kept and this one is added after a colon. With
        // an empty start the string merely begins with the separator.
        options.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
        const auto r = RunProgram(CUBE_BINARY, options);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "cube: CUBE_RECORD=" + path + ": cannot rename the finished file to " + path +
                             ": Input/output error\n");
        EXPECT_EQ(testing_support::ReadFile(path), "earlier");
        EXPECT_EQ(Entries(), 1) << "no temporary file is left behind";
        std::remove(path.c_str());
    }
}

// Watched as a run ends: the earlier file is replaced in one step, never
// removed or moved away first.
TEST_F(RecordingTest, TheDestinationIsNeverMissingWhileARunEnds) {
    for (const char* name : {"turn.gif", "turn.png", "turn.mp4", "turn.webm", "turn.mkv"}) {
        SCOPED_TRACE(name);
        const std::string path = dir_ + "/" + name;
        // Written before the watch exists, so creating it is not among the events counted below.
        WriteEarlier(path);
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        // Creation, deletion and both halves of a move are watched. Writing to the earlier file in
        // place would show no event here, but then the expected move onto the name would be
        // missing.
        ASSERT_GE(inotify_add_watch(watch, dir_.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO), 0);
        const auto r = RunProgram(CUBE_BINARY, Headless(70, path));
        EXPECT_EQ(r.status, 0) << r.err;
        // Exactly one event is allowed. Had the earlier file been deleted or moved aside first,
        // that event would stand before this one; lost events would show up as an overflow entry.
        EXPECT_EQ(EventsOn(watch, name), std::vector<std::uint32_t>{IN_MOVED_TO}) << "only the rename onto it";
        close(watch);
        // Shows that the replacement really took place, since the events tell only of a name and
        // not of contents.
        EXPECT_NE(testing_support::ReadFile(path), "earlier");
        EXPECT_EQ(Entries(), 1) << "no temporary file is left behind";
        std::remove(path.c_str());
    }
}

TEST_F(RecordingTest, AVanishedDestinationIsReportedAtTheEnd) {
    // A kind of recording with the step at which the loss of its folder is noticed.
    struct Case {
        const char* name;
        const char* error;  // what the one line says after the path
        int open_files;     // in the folder once recording: the temporary file, and a video's encoder's own
    };
    // The MP4's index is moved to the front at the end, reading the file
    // back by its name, which is gone; the others fail at the rename.
    for (const Case& c : {Case{"turn.gif", "cannot rename the finished file", 1},
                          Case{"turn.mp4", "cannot finish the video: No such file or directory", 2},
                          Case{"turn.webm", "cannot rename the finished file", 2},
                          Case{"turn.mkv", "cannot rename the finished file", 2}}) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir_ + "/gone";
        mkdir(folder.c_str(), 0755);
        const std::string path = folder + "/" + c.name;
        // Started in the background, because the folder has to be deleted while the program
        // records. The real clock matters: 70 retraces then take about a second, where a virtual
        // clock could let the run finish first.
        testing_support::Child cube({CUBE_BINARY},
                                    {{"CUBE_DISPLAY", "none"}, {"CUBE_CLOCK", "real"}, {"CUBE_KEY_AT", "70"},
                                     {"CUBE_RECORD", path}},
                                    {"CUBE_PACING_REPORT", "CUBE_TERMINAL", "CUBE_RECORD_SIZE"});
        // Once the recording has begun (the run holds its files in the
        // folder open), the user deletes the folder while the run records,
        // however slow the start.
        const auto begun = [&] {
            std::error_code ignored;
            int open = 0;
            const std::string fds = "/proc/" + std::to_string(cube.Pid()) + "/fd";
            for (const auto& fd : std::filesystem::directory_iterator(fds, ignored)) {
                // A descriptor may be closed between being listed and being read. The error is
                // then ignored, and the empty path that comes back does not match the folder.
                if (std::filesystem::read_symlink(fd.path(), ignored).parent_path() == folder) ++open;
            }
            return open >= c.open_files;
        };
        ASSERT_TRUE(testing_support::WaitUntil(30000, begun, 5)) << "the recording did not begin";
        // On Linux an open file outlives its name, so the program goes on writing without an error
        // and meets the loss only when it needs the name again at the end.
        ASSERT_EQ(std::system(("rm -rf " + folder).c_str()), 0);
        const auto status = cube.Wait(60000);
        ASSERT_TRUE(status.has_value());
        // Status 1 marks a recording that failed after it had begun; settings and destinations
        // refused at the start give 255.
        EXPECT_EQ(*status, 1);
        const std::string err = cube.Err();
        EXPECT_EQ(err.rfind("cube: CUBE_RECORD=" + path + ": " + c.error, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // The program must not bring back a folder the user has deleted.
        EXPECT_FALSE(testing_support::FileExists(folder));
    }
}

TEST_F(RecordingTest, UnusableDestinationRefusedAtTheStart) {
    // Two reasons for refusal: a folder that does not exist, for each way of recording that
    // streams to its file, and an ending that is not known. Endings are matched by case, so .GIF
    // is refused although .gif is taken.
    for (const std::string& path : {dir_ + "/missing/turn.gif", dir_ + "/missing/turn.mp4", dir_ + "/missing/turn.webm",
                                    dir_ + "/missing/turn.mkv", dir_ + "/turn.jpg", dir_ + "/turn.GIF"}) {
        SCOPED_TRACE(path);
        const auto r = RunProgram(CUBE_BINARY, Headless(5, path));
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, testing_support::kLibraryOutput);
        EXPECT_EQ(r.err.rfind("cube: CUBE_RECORD=" + path + ": ", 0), 0u) << r.err;
    }
    EXPECT_EQ(Entries(), 0) << "nothing written";
}

TEST_F(RecordingTest, AnInvalidSizeIsRefusedAtTheStart) {
    // Three different faults: not a size at all, sides under the minimum of 16, and an odd width,
    // which is refused only because the file is a video.
    for (const char* size : {"640", "15x15", "641x480"}) {
        SCOPED_TRACE(size);
        const auto r = RunProgram(CUBE_BINARY, Headless(5, dir_ + "/turn.mp4", size));
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, testing_support::kLibraryOutput);
        EXPECT_EQ(r.err.rfind("cube: CUBE_RECORD_SIZE=" + std::string(size) + ": ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(Entries(), 0) << "nothing written";
}

// Both PNG writers, given a picture with every colour of the palette: each
// pixel reads back as exactly its standard colour.
TEST_F(RecordingTest, APngHoldsEachStandardColourExactly) {
    // The same sixteen colours in the two forms the writers take: palette numbers here, and
    // ready-made colours in `rgb`.
    std::vector<std::uint8_t> numbers(16);
    std::vector<std::uint32_t> rgb(16);
    for (int i = 0; i < 16; ++i) {
        const pc::Rgb c = testing_support::kStandardPalette[i];
        numbers[i] = static_cast<std::uint8_t>(i);
        // Packed as 0xRRGGBB with the top byte zero, so pure blue is 0x0000FF.
        rgb[i] = static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b;
    }
    // The picture keeps only a pointer to the palette, so this copy must live as long as the
    // picture is used.
    const pc::Palette palette = pc::DefaultPalette();
    const pc::Picture picture{16, 1, numbers.data(), &palette};
    struct Writer {
        const char* name;
        std::function<std::string(std::FILE*)> write;
    };
    for (const Writer& writer :
         {Writer{"palette", [&](std::FILE* f) { return pc::WritePng(f, picture); }},
          Writer{"true colour", [&](std::FILE* f) { return pc::WriteTrueColourPng(f, rgb.data(), 16, 1); }}}) {
        SCOPED_TRACE(writer.name);
        const std::string path = dir_ + "/" + writer.name + ".png";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // The writers report failure as text, and an empty string means success.
        EXPECT_EQ(writer.write(file), "");
        // Closing writes out what is still buffered, so it has to succeed before the file is read
        // back.
        ASSERT_EQ(std::fclose(file), 0);
        const testing_support::RgbImage image = testing_support::ReadPng(path);
        ASSERT_EQ(image.width, 16);
        ASSERT_EQ(image.height, 1);
        for (int i = 0; i < 16; ++i) {
            const pc::Rgb c = testing_support::kStandardPalette[i];
            EXPECT_EQ((std::array<std::uint8_t, 3>{image.rgb[i * 3], image.rgb[i * 3 + 1], image.rgb[i * 3 + 2]}),
                      (std::array<std::uint8_t, 3>{c.r, c.g, c.b}))
                << "colour " << i;
        }
    }
}

// Runs the project's own make target as a user without a screen would, then checks the three files
// it promises: a GIF, a video and a PNG.
TEST(MakeRunTest, WithNoScreenRecordsAWholeTurnAndSaysWhere) {
    RunOptions options;
    // When the tests are themselves started by make, its variables would hand that make's flags
    // and job control down to this one. The display variables go so that no screen is found.
    options.unset = {"DISPLAY", "WAYLAND_DISPLAY", "MAKEFLAGS", "MFLAGS", "MAKELEVEL"};
    options.argv = {"-s", "-C", CUBE_SOURCE_DIR, "run", "BUILD=" + std::string(CUBE_BUILD_DIR)};
    // Files of an earlier run would let the checks below pass even if this run wrote nothing.
    for (const char* name : {"/cube.gif", "/cube.mp4", "/cube.png"}) std::remove((CUBE_BUILD_DIR + std::string(name)).c_str());
    const auto r = RunProgram("make", options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const char* name : {"/cube.gif", "/cube.mp4", "/cube.png"}) {
        EXPECT_NE(r.out.find(CUBE_BUILD_DIR + std::string(name)), std::string::npos) << r.out;
    }
    const Gif gif = Decode(CUBE_BUILD_DIR "/cube.gif");
    EXPECT_EQ(gif.images, 129);
    EXPECT_EQ(gif.frames.front().size(), 640u * 480 * 3) << "at 4:3";
    const auto video = testing_support::ProbeVideo(CUBE_BUILD_DIR "/cube.mp4");
    // The video has one picture for each of the 256 frames, where the GIF takes every second
    // refresh and gets 129.
    EXPECT_EQ(video.pts.size(), 256u);
    // Multiplied crosswise, so the 4:3 check is exact in whole numbers: 960 * 4 equals 1280 * 3.
    EXPECT_EQ(video.height * 4, video.width * 3);
    // 640 is the width of the picture itself, as a PNG is not scaled unless a size is asked for.
    EXPECT_EQ(testing_support::ReadPng(CUBE_BUILD_DIR "/cube.png").width, 640);
}

}  // namespace
