// Writing a file whole or not at all: into a temporary file beside the
// destination, then renamed over it. An earlier file at the path is
// untouched unless the new one is complete.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace pc {

// Checks that a file could be created at `path` (its folder exists and is
// writable). Returns an error text, or an empty string.
std::string CheckWritableDestination(const std::string& path);

// Calls `write` with a stream on the temporary file; `write` returns an
// error text or an empty string. Returns an error text, or an empty string.
std::string WriteAtomically(const std::string& path, const std::function<std::string(std::FILE*)>& write);

}  // namespace pc
