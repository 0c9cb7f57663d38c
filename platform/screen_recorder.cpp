// Recorders: keep what the screen showed in a file, beside any visible
// screen. `.png` keeps the last picture of the run.
// Does: validate the destination when the mode opens; write the file whole
//       or not at all at the end of the run.
// Lacks: a picture of its own and a keyboard.
#include <cstdio>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/png_file.h"
#include "platform/screens.h"

namespace pc {

namespace {

class PngRecorder final : public Screen {
public:
    explicit PngRecorder(std::string path) : path_(std::move(path)) {}

    void Present(const Picture&, std::int64_t) override {}

    std::string Finish(const Picture& last) override {
        const std::string error =
            WriteAtomically(path_, [&](std::FILE* file) { return WritePng(file, last); });
        if (error.empty()) return {};
        return "cube: CUBE_RECORD=" + path_ + ": " + error;
    }

private:
    std::string path_;
};

}  // namespace

std::unique_ptr<Screen> OpenPngRecorder(const std::string& path, std::string* reason) {
    const std::string error = CheckWritableDestination(path);
    if (!error.empty()) {
        *reason = "cube: CUBE_RECORD=" + path + ": " + error;
        return nullptr;
    }
    return std::make_unique<PngRecorder>(path);
}

}  // namespace pc
