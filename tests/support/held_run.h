// A run of the program whose last picture stays in its window for a test
// to look at: the program stops itself just before the window is destroyed
// (a library preloaded into it, tests/support/hold_last_picture.cpp) and
// goes on when released.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child.h"

namespace testing_support {

class HeldRun {
public:
    HeldRun(const std::string& program, std::map<std::string, std::string> env, const std::vector<std::string>& unset);

    Child& Process() { return *child_; }
    // Whether it stopped at its last picture, waiting up to timeout_ms.
    bool Held(int timeout_ms) { return child_->WaitStopped(timeout_ms); }
    // Lets it finish; its exit status.
    std::optional<int> Release(int timeout_ms);
    // The frames it drew (its last picture is the last of them), once released.
    int Frames() const;

private:
    std::string report_;
    std::unique_ptr<Child> child_;
};

}  // namespace testing_support
