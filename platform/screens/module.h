// Code kept in modules beside the program (cube-window.so, cube-video.so),
// loaded only when a run needs them: the libraries each brings take longer
// to load than the program takes to show its first picture. A module is
// found next to the program's own file, never through a search path.
#pragma once

#include <string>

namespace pc {

// The address of `symbol` in `module` beside the program; nullptr, with
// *reason set, when either is missing. The module is never unloaded: the
// code it gives must outlive whatever it made.
void* FindInModule(const std::string& module, const char* symbol, std::string* reason);

}  // namespace pc
