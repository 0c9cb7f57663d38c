// What the graphics library writes to standard output when the graphics
// mode cannot be opened, as the tests expect it byte for byte.
#pragma once

#include <string_view>

namespace testing_support {

// All of standard output then: the message between line ends, a blank line after.
inline constexpr std::string_view kLibraryOutput = "\r\nBGI Error: Graphics not initialized (use 'initgraph')\r\n\r\n";
// The message alone, as a terminal shows it.
inline constexpr std::string_view kLibraryMessage = kLibraryOutput.substr(2, kLibraryOutput.size() - 6);

}  // namespace testing_support
