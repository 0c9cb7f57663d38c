/*
 * Answers a lone --help or --version on standard output and refuses other arguments on standard
 * error, ending the process in each case. The usage text is put together from the settings table,
 * so a setting added there shows up in it without a change here.
 */
#include "platform/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cube_version.h"
#include "platform/machine/settings.h"

namespace pc {

namespace {

std::string Usage() {
    std::string text =
        "Usage: cube [--help | --version]\n"
        "Turns a wire-frame cube on the display's retrace until a key is pressed.\n"
        "Its settings are environment variables:\n\n";
    for (const Setting& setting : SettingsTable()) {
        text += "  " + std::string(setting.name) + "  " + setting.meaning + "\n";
        text += "      values: " + setting.values + "; default: " + setting.default_value + "\n";
    }
    text += "\nExample: CUBE_DISPLAY=none CUBE_KEY_AT=256 CUBE_RECORD=turn.gif cube\n";
    return text;
}

}  // namespace

const char* UsageText() {
    // Built on the first call and kept for the whole run, so the pointer handed out stays valid.
    static const std::string text = Usage();
    return text.c_str();
}

void TakeCommandLine(int argc, char** argv) {
    if (argc <= 1) return;
    const char* first = argv[1];
    if (argc == 2 && std::strcmp(first, "--help") == 0) {
        std::fputs(UsageText(), stdout);
        // Flushing here lets a failed write, such as to a full disk, show in the exit status.
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
    if (argc == 2 && std::strcmp(first, "--version") == 0) {
        std::printf("cube %s\n", CUBE_VERSION_TEXT);
        std::exit(std::fflush(stdout) == 0 ? 0 : 1);
    }
    // The first argument that is not a lone --help or --version.
    const bool known = std::strcmp(first, "--help") == 0 || std::strcmp(first, "--version") == 0;
    // "cube -x" names -x, while "cube --help extra" names extra. argv[2] exists in that case,
    // because a lone known option has already exited above.
    const char* unknown = known ? argv[2] : first;
    std::fprintf(stderr, "cube: %s: unknown argument (cube takes its settings from the environment: see cube --help)\n",
                 ShownValue(unknown).c_str());
    std::exit(2);
}

}  // namespace pc
