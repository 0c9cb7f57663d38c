// Code kept in modules of its own (cube-window.so, cube-video.so), loaded
// only when a run needs them: the libraries each brings take longer to load
// than the program takes to show its first picture. A module is found from
// the program's own file, never through a search path: beside it (the
// build tree), else where an install puts it, CUBE_MODULE_DIR relative to
// the program's real folder, so that a moved or linked-to prefix still works.
#pragma once

#include <string>

namespace pc {

// The address of `symbol` in `module`; nullptr, with *reason set, when
// either is missing. The module is never unloaded: the code it gives must
// outlive whatever it made.
void* FindInModule(const std::string& module, const char* symbol, std::string* reason);

}  // namespace pc
