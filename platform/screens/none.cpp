// Screen `none`: no visible output at all.
// Does: accept every refresh (scan-out still happens, so recorders and the
//       pacing behave as with a real screen).
// Lacks: a picture and a keyboard; only the scripted keystroke ends a run.
#include "platform/screens/none.h"

namespace pc {

namespace {

class NoneScreen final : public Screen {
public:
    void Present(const Picture&, std::int64_t) override {}
    void Update() override {}
    bool KeyWaiting() override { return false; }
    std::string Finish(const Picture&) override { return {}; }
};

}  // namespace

std::unique_ptr<Screen> OpenNoneScreen() { return std::make_unique<NoneScreen>(); }

}  // namespace pc
