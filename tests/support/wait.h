// Waiting in tests for what another process does in its own time.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/run_program.h"

namespace testing_support {

// Whether done() came true within timeout_ms, asking every every_ms.
template <typename Done>
bool WaitUntil(int timeout_ms, const Done& done, int every_ms = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
    }
    return done();
}

// The file at `path` once it holds a whole line (a shell's `echo ... > path`
// done), or what it holds after timeout_ms.
inline std::string WaitForLine(const std::string& path, int timeout_ms) {
    std::string text;
    WaitUntil(timeout_ms, [&] {
        text = ReadFile(path);
        return !text.empty() && text.back() == '\n';
    });
    return text;
}

}  // namespace testing_support
