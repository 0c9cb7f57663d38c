// Recorder `.gif`: not built yet.
#include "platform/screens.h"

namespace pc {
std::unique_ptr<Screen> OpenGifRecorder(const std::string& path, std::string* reason) {
    *reason = "cube: CUBE_RECORD=" + path + ": this build cannot record GIF";
    return nullptr;
}
}  // namespace pc
