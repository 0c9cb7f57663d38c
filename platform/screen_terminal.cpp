// Screen `terminal`: not built yet.
#include "platform/screens.h"

namespace pc {
std::unique_ptr<Screen> OpenTerminalScreen(const Settings&, int, int, std::string* reason) {
    *reason = "this build has no terminal support";
    return nullptr;
}
}  // namespace pc
