// Screen `window`: not built yet.
#include "platform/screens.h"

namespace pc {
std::unique_ptr<Screen> OpenWindowScreen(int, int, std::string* reason) {
    *reason = "this build has no window support";
    return nullptr;
}
}  // namespace pc
