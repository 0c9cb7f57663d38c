// platform/screens/: the screens, each behind the adapter's one interface
// (none, recorder, browser, terminal/, window/); none knows the machine.
//
// Screen `none`: shows nothing; the picture is still scanned out every
// refresh, for the recorder.
#pragma once

#include <memory>
#include <string>

#include "platform/adapter/screen.h"

namespace pc {

std::unique_ptr<Screen> OpenNoneScreen();

}  // namespace pc
