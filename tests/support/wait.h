// Waiting in tests for what another process does in its own time.
#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

// Whether done() came true within timeout_ms, asking every 20 ms.
template <typename Done>
bool WaitUntil(int timeout_ms, const Done& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

}  // namespace testing_support
