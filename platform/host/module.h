// Code kept in modules of its own (cube-window.so, cube-video.so), loaded
// only when a run needs them: the libraries each brings take longer to load
// than the program takes to show its first picture. A module is found from
// the program's own file, never through a search path: beside it (the
// build tree), else where an install puts it, CUBE_MODULE_DIR relative to
// the program's real folder, so that a moved or linked-to prefix still works.
#pragma once

#include <string>

namespace pc {

// The address of `symbol` in `module`; nullptr, with *reason set (one
// line), when either is missing or the module cannot be loaded: the file is
// checked before it is mapped, so that a damaged one (cut short, for another
// processor, not a module at all) is refused, never a signal, and every
// symbol it needs is bound at once. The module is never unloaded: the code
// it gives must outlive whatever it made.
void* FindInModule(const std::string& module, const char* symbol, std::string* reason);

// What keeps the file at `path` from being loaded safely as a module of
// this program: not an ELF shared object, built for another processor, or
// shorter than its own headers say (mapping it would fault past the end);
// empty when nothing does, or when the file cannot be opened (the loader
// then says why).
std::string ModuleFileProblem(const std::string& path);

}  // namespace pc
