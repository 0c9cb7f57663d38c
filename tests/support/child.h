// A program started in the background, with its output going to files, for
// tests that act on it while it runs.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class Child {
public:
    // `env` is added to the test's environment; names in `unset` are removed.
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
          const std::vector<std::string>& unset = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // The exit status (128 + signal when killed), or nothing if it is still
    // running after `timeout_ms`.
    std::optional<int> Wait(int timeout_ms);
    void Signal(int sig);
    // Whether it stopped itself (SIGSTOP), waiting up to `timeout_ms`.
    bool WaitStopped(int timeout_ms);
    // The CPU time it has used, in ns.
    long long CpuNs() const;
    std::string Out() const;
    std::string Err() const;

private:
    static constexpr int kEveryMs = 5;  // how often a wait looks: tests wait on many short children

    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string out_path_, err_path_;
};

// The state of process `pid` as the kernel shows it ('R', 'S', 'T' for
// stopped...), '\0' once it is gone.
char ProcessState(pid_t pid);

}  // namespace testing_support
