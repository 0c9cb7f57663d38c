/*
 * Starts the program with the holding library preloaded, wakes it with SIGCONT, and reads the
 * frame count from the report it leaves in a fresh folder.
 */
#include "tests/support/held_run.h"

#include <signal.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/run_program.h"

namespace testing_support {

HeldRun::HeldRun(const std::string& program, std::map<std::string, std::string> env,
                 const std::vector<std::string>& unset)
    : report_(MakeTempDir() + "/pacing") {
    env["LD_PRELOAD"] = CUBE_HOLD_LIBRARY;
    env["CUBE_PACING_REPORT"] = report_;
    // A sanitized program wants its runtime first of all libraries.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // A value in env wins over the inherited one; with neither, an empty string is there to append
    // to.
    if (!env.count("ASAN_OPTIONS")) env["ASAN_OPTIONS"] = asan != nullptr ? asan : "";
    // It goes last because the sanitizer lets a later option override an earlier one.
    env["ASAN_OPTIONS"] += ":verify_asan_link_order=0";
    child_ = std::make_unique<Child>(std::vector<std::string>{program}, env, unset);
}

std::optional<int> HeldRun::Release(int timeout_ms) {
    child_->Signal(SIGCONT);
    return child_->Wait(timeout_ms);
}

int HeldRun::Frames() const {
    std::istringstream report(ReadFile(report_));
    std::string name;
    long long value = 0;
    while (report >> name >> value) {
        if (name == "frames") return static_cast<int>(value);
    }
    return -1;
}

}  // namespace testing_support
