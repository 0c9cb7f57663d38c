// Recorders: keep what the screen showed in a file, beside any visible
// screen, as a camera in front of the monitor would.
// Does: `.png`, the last picture of the run; `.gif`, the run as an animation
//       from the first picture that is not blank to the last, every second
//       refresh (35.04 images a second: browsers stretch delays under 2
//       hundredths, so the delays cycle 3,3,3,3,3,3,2, 20 hundredths for 7
//       images, within 0.13% of the beam), each image only the rectangle
//       that changed. The destination is checked when the mode
//       opens; the file is written beside it and renamed when complete, so
//       an earlier file survives any failure, and no temporary is left.
// Lacks: a picture of its own and a keyboard.
#include <cstdio>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/gif.h"
#include "platform/files/png.h"
#include "platform/screens/recorder.h"

namespace pc {

namespace {

std::string Problem(const std::string& path, const std::string& error) {
    return "cube: CUBE_RECORD=" + path + ": " + error;
}

class PngRecorder final : public Screen {
public:
    explicit PngRecorder(std::string path) : path_(std::move(path)) {}

    void Present(const Picture&, std::int64_t) override {}

    std::string Finish(const Picture& last) override {
        const std::string error = WriteAtomically(path_, [&](std::FILE* file) { return WritePng(file, last); });
        return error.empty() ? std::string() : Problem(path_, error);
    }

private:
    std::string path_;
};

bool Blank(const Picture& picture) {
    const std::size_t size = static_cast<std::size_t>(picture.width) * picture.height;
    for (std::size_t i = 0; i < size; ++i) {
        if (picture.pixels[i] != 0) return false;
    }
    return true;
}

class GifRecorder final : public Screen {
public:
    explicit GifRecorder(std::string path) : path_(std::move(path)), temp_(path_) {}

    std::string Start() { return temp_.Create(); }

    void Present(const Picture& picture, std::int64_t refresh) override {
        if (first_refresh_ < 0) {
            if (Blank(picture)) return;
            first_refresh_ = refresh;
            if (std::string e = gif_.Open(temp_.Descriptor(), picture.width, picture.height, *picture.palette); !e.empty()) {
                return;
            }
        }
        if ((refresh - first_refresh_) % 2 != 0) return;
        Keep(picture);
    }

    std::string Finish(const Picture& last) override {
        if (first_refresh_ < 0) {
            // Nothing but blank refreshes: the file still holds the last picture.
            first_refresh_ = 0;
            gif_.Open(temp_.Descriptor(), last.width, last.height, *last.palette);
        }
        Keep(last);
        std::string error = gif_.Close();
        if (error.empty()) error = temp_.Commit();
        temp_.Abandon();
        return error.empty() ? std::string() : Problem(path_, error);
    }

    void Restore() override { temp_.Abandon(); }

private:
    void Keep(const Picture& picture) {
        const bool seventh = gif_.Images() % 7 == 6;
        gif_.Add(picture, seventh ? 2 : 3);
    }

    std::string path_;
    TempFile temp_;
    GifWriter gif_;
    std::int64_t first_refresh_ = -1;
};

}  // namespace

std::unique_ptr<Screen> OpenPngRecorder(const std::string& path, std::string* reason) {
    if (const std::string error = CheckWritableDestination(path); !error.empty()) {
        *reason = Problem(path, error);
        return nullptr;
    }
    return std::make_unique<PngRecorder>(path);
}

std::unique_ptr<Screen> OpenGifRecorder(const std::string& path, std::string* reason) {
    if (const std::string error = CheckWritableDestination(path); !error.empty()) {
        *reason = Problem(path, error);
        return nullptr;
    }
    auto recorder = std::make_unique<GifRecorder>(path);
    if (const std::string error = recorder->Start(); !error.empty()) {
        *reason = Problem(path, error);
        return nullptr;
    }
    return recorder;
}

}  // namespace pc
