// Recorders: keep what the screen showed in a file, beside any visible
// screen, as a camera in front of the monitor would.
// Does: `.png`, the last picture of the run; `.gif`, the run as an animation
//       from the first picture that is not blank to the last, every second
//       refresh (35.04 images a second: browsers stretch delays under 2
//       hundredths, so the delays cycle 3,3,3,3,3,3,2, 20 hundredths for 7
//       images, within 0.13% of the beam), each image only the rectangle
//       that changed; `.mp4`, `.webm`, `.mkv`, the same run as a video with
//       every refresh, one frame each, the last held for one refresh. Each
//       at the adapter's own pixels (raw) or at a size, with the picture at
//       4:3 and black bars. The moving pictures are scaled, compressed and
//       written on a thread of their own, so the retrace only copies what
//       changed. The destination is checked when the mode opens; the file
//       is written beside it and renamed when complete, so an earlier file
//       survives any failure, and no temporary is left.
// Lacks: a picture of its own and a keyboard.
#include <atomic>
#include <cstdio>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/gif.h"
#include "platform/files/png.h"
#include "platform/host/frame_queue.h"
#include "platform/host/module.h"
#include "platform/picture/blend.h"
#include "platform/picture/scaler.h"
#include "platform/screens/recorder.h"

namespace pc {

namespace {

std::string Problem(const std::string& path, const std::string& error) {
    return "cube: CUBE_RECORD=" + path + ": " + error;
}

bool Blank(const Picture& picture) {
    const std::size_t size = static_cast<std::size_t>(picture.width) * picture.height;
    for (std::size_t i = 0; i < size; ++i) {
        if (picture.pixels[i] != 0) return false;
    }
    return true;
}

ScaledImage ImageOf(RecordSize size, int width, int height) {
    if (size.raw) return ScaledImage(width, height, width, height, ScaledImage::Fit::Whole);
    return ScaledImage(width, height, size.width, size.height, ScaledImage::Fit::FourThree);
}

class PngRecorder final : public Screen {
public:
    PngRecorder(std::string path, RecordSize size, int width, int height)
        : path_(std::move(path)), size_(size), width_(width), height_(height) {}

    void Present(const Picture&, std::int64_t) override {}
    void Update() override {}
    bool KeyWaiting() override { return false; }

    std::string Finish(const Picture& last) override {
        const std::string error = WriteAtomically(path_, [&](std::FILE* file) {
            if (size_.raw) return WritePng(file, last);
            ScaledImage image = ImageOf(size_, width_, height_);
            image.Update(last);
            return WriteTrueColourPng(file, image.Pixels().data(), image.Width(), image.Height());
        });
        return error.empty() ? std::string() : Problem(path_, error);
    }

private:
    std::string path_;
    RecordSize size_;
    int width_, height_;
};

// What the moving pictures share: the refreshes from the first picture that
// is not blank, handed to a worker thread, and the last picture after them
// as one refresh more. The worker calls Record; Close ends the file.
class RunRecorder : public Screen, public Restorer, public RunHolder {
public:
    RunRecorder(std::string path, int width, int height)
        : path_(std::move(path)),
          temp_(path_),
          queue_(width, height, [this](const Picture& picture, std::int64_t refresh) {
              Record(picture, refresh - first_refresh_, refresh == final_refresh_);
          }) {}
    ~RunRecorder() override = default;

    void Present(const Picture& picture, std::int64_t refresh) override {
        last_refresh_ = refresh;
        if (first_refresh_ < 0) {
            if (Blank(picture)) return;
            first_refresh_ = refresh;
        }
        queue_.Push(picture, refresh);
    }

    void Update() override {}
    bool KeyWaiting() override { return false; }

    // A recording that cannot keep up holds the run back rather than lose
    // refreshes to it: every refresh missed would be one more to record.
    std::int64_t TakeHeldNs() override { return queue_.TakeWaitedNs(); }

    std::string Finish(const Picture& last) override {
        final_refresh_ = last_refresh_ + 1;
        // Nothing but blank refreshes: the file still holds the last picture.
        if (first_refresh_ < 0) first_refresh_ = final_refresh_;
        queue_.Push(last, final_refresh_);
        queue_.Drain();
        std::string error = Close();
        if (error.empty()) error = temp_.Commit();
        temp_.Abandon();
        return error.empty() ? std::string() : Problem(path_, error);
    }

    void Restore() override { temp_.Abandon(); }

    ScreenParts Parts() override { return {this, this, nullptr}; }

protected:
    // Each recorder stops the worker before its own parts go.
    void StopWorker() { queue_.Drain(); }
    // `index` counts refreshes from the first one recorded.
    virtual void Record(const Picture& picture, std::int64_t index, bool last) = 0;
    virtual std::string Close() = 0;

    std::string path_;
    TempFile temp_;

private:
    std::int64_t first_refresh_ = -1, last_refresh_ = 0;
    std::atomic<std::int64_t> final_refresh_ = -1;  // read by the worker
    FrameQueue queue_;
};

// Every second refresh, or with `blend` the blend of the two (a slow
// machine's flicker: a refresh with the cube on it is never left out).
class GifRecorder final : public RunRecorder {
public:
    GifRecorder(std::string path, RecordSize size, int width, int height, bool blend)
        : RunRecorder(std::move(path), width, height), size_(size), image_(ImageOf(size, width, height)) {
        if (blend) blend_ = std::make_unique<RefreshBlend>(width, height);
    }
    ~GifRecorder() override { StopWorker(); }

    std::string Start(const Palette& palette) {
        palette_ = palette;
        if (std::string error = temp_.Create(); !error.empty()) return error;
        return size_.raw ? gif_.Open(temp_.Descriptor(), image_.Width(), image_.Height(), palette)
                         : gif_.OpenTrueColour(temp_.Descriptor(), image_.Width(), image_.Height());
    }

private:
    void Record(const Picture& picture, std::int64_t index, bool last) override {
        if (blend_) blend_->Add(picture);
        // What changed in the refreshes left out counts toward the next image.
        skipped_ = Union(skipped_, picture.Changed());
        if (index % 2 != 0 && !last) return;
        const bool seventh = gif_.Images() % 7 == 6;
        Picture kept = picture;
        kept.changed = skipped_;
        skipped_ = {};
        if (blend_) kept = size_.raw ? InGifColours(blend_->Take()) : blend_->Take();
        if (size_.raw) {
            gif_.Add(kept, seventh ? 2 : 3);
        } else {
            image_.Update(kept);
            gif_.AddTrueColour(image_.Pixels().data(), seventh ? 2 : 3);
        }
    }

    std::string Close() override { return gif_.Close(); }

    // A blend's levels as the nearest of the GIF's own colours.
    Picture InGifColours(const Picture& blended) {
        std::uint8_t nearest[16];
        for (int level = 0; level < 16; ++level) nearest[level] = NearestColour(palette_, (*blended.palette)[level]);
        in_gif_colours_.resize(static_cast<std::size_t>(blended.width) * blended.height);
        const Rect r = blended.Changed();
        for (int y = r.top; y < r.Bottom(); ++y) {
            for (int x = r.left; x < r.Right(); ++x) {
                const std::size_t p = static_cast<std::size_t>(y) * blended.width + x;
                in_gif_colours_[p] = nearest[blended.pixels[p] & 15];
            }
        }
        return Picture{blended.width, blended.height, in_gif_colours_.data(), &palette_, r};
    }

    RecordSize size_;
    ScaledImage image_;
    GifWriter gif_;
    Rect skipped_;
    Palette palette_ {};
    std::unique_ptr<RefreshBlend> blend_;
    std::vector<std::uint8_t> in_gif_colours_;
};

class VideoRecorder final : public RunRecorder {
public:
    VideoRecorder(std::string path, RecordSize size, int width, int height)
        : RunRecorder(std::move(path), width, height), image_(ImageOf(size, width, height)) {}
    ~VideoRecorder() override { StopWorker(); }

    std::string Start(VideoFormat format, FramePeriod period) {
        if (!CUBE_WITH_VIDEO) return "cannot record a video: this program was built without video (CUBE_VIDEO=OFF)";
        std::string why;
        auto make = reinterpret_cast<MakeVideoWriterFunction>(FindInModule(kVideoModule, kMakeVideoWriter, &why));
        if (make == nullptr) return "cannot record a video: " + why;
        video_.reset(make());
        if (std::string error = temp_.Create(); !error.empty()) return error;
        std::string error;
        FrameQueue::AtWorkerPriority(
            [&] { error = video_->Open(temp_.Path(), format, image_.Width(), image_.Height(), period); });
        return error;
    }

private:
    void Record(const Picture& picture, std::int64_t index, bool) override {
        image_.Update(picture);
        video_->Add(image_.Pixels().data(), index);
    }

    std::string Close() override { return video_->Close(); }

    ScaledImage image_;
    std::unique_ptr<VideoWriter> video_;
};

// The destination is checked, then the recorder started.
template <typename Recorder, typename... StartArgs>
std::unique_ptr<Screen> Opened(std::unique_ptr<Recorder> recorder, const std::string& path, std::string* reason,
                               StartArgs... start) {
    std::string error = CheckWritableDestination(path);
    if (error.empty()) error = recorder->Start(start...);
    if (error.empty()) return recorder;
    *reason = Problem(path, error);
    return nullptr;
}

}  // namespace

std::unique_ptr<Screen> OpenPngRecorder(const std::string& path, RecordSize size, int width, int height,
                                        std::string* reason) {
    if (const std::string error = CheckWritableDestination(path); !error.empty()) {
        *reason = Problem(path, error);
        return nullptr;
    }
    return std::make_unique<PngRecorder>(path, size, width, height);
}

std::unique_ptr<Screen> OpenGifRecorder(const std::string& path, RecordSize size, int width, int height, bool blend,
                                        std::string* reason) {
    return Opened(std::make_unique<GifRecorder>(path, size, width, height, blend), path, reason, DefaultPalette());
}

std::unique_ptr<Screen> OpenVideoRecorder(const std::string& path, VideoFormat format, RecordSize size, int width,
                                          int height, FramePeriod period, std::string* reason) {
    return Opened(std::make_unique<VideoRecorder>(path, size, width, height), path, reason, format, period);
}

}  // namespace pc
