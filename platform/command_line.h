// The program's command line. Its work takes no arguments (its settings
// are environment variables, see settings.h); `--help` and `--version`
// answer and end the run, and anything else is refused before the mode
// opens, so that a mistyped option never runs as if it were not there.
#pragma once

namespace pc {

// Returns only when there is nothing on the command line; else writes the
// answer or the refusal and exits (0, or 2 for what it does not know).
void TakeCommandLine(int argc, char** argv);

// The usage `--help` prints: every setting with its values and default.
const char* UsageText();

}  // namespace pc
