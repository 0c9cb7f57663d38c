/*
 * Starts a program by fork and exec with its output sent to files, then follows it by polling.
 * Wait collects the exit status once and keeps it in status_; Running, WaitStopped and the
 * destructor go through it, and no signal is sent once it is set. ProcessState and CpuNs read the
 * kernel's view under /proc.
 */
#include "tests/support/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/run_program.h"
#include "tests/support/wait.h"

namespace testing_support {

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::vector<std::string>& unset) {
    const std::string dir = MakeTempDir();
    out_path_ = dir + "/out";
    err_path_ = dir + "/err";
    pid_ = fork();
    if (pid_ == 0) {
        // A process group of its own lets the destructor kill the program's children along with
        // it.
        setpgid(0, 0);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        for (const auto& name : unset) unsetenv(name.c_str());
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
}

Child::~Child() {
    if (!status_ && pid_ > 0) {
        // The second kill reaches a child that has not yet run setpgid, when there is no such
        // group to signal.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        Wait(5000);
    }
}

bool Child::Running() {
    if (status_) return false;
    return !Wait(0).has_value();
}

std::optional<int> Child::Wait(int timeout_ms) {
    const auto exited = [&] {
        int status = 0;
        // A pid can be reaped only once, so a status already held answers without another waitpid.
        if (status_ || waitpid(pid_, &status, WNOHANG) != pid_) return status_.has_value();
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    };
    WaitUntil(timeout_ms, exited, kEveryMs);
    return status_;
}

void Child::Signal(int sig) {
    if (!status_) kill(pid_, sig);
}

namespace {

std::string ProcFile(pid_t pid, const char* name) { return ReadFile("/proc/" + std::to_string(pid) + "/" + name); }

}  // namespace

char ProcessState(pid_t pid) {
    // The state follows the name in parentheses: "pid (name) T ...".
    const std::string stat = ProcFile(pid, "stat");
    // The name may itself contain a parenthesis, so the last one counts: in "7 (a) b) T 1" the
    // state is two places after it.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '\0';
}

bool Child::WaitStopped(int timeout_ms) {
    bool stopped = false;
    // Running also reaps, so a program that exits instead of stopping ends the wait early.
    WaitUntil(timeout_ms, [&] { return (stopped = ProcessState(pid_) == 'T') || !Running(); }, kEveryMs);
    return stopped;
}

long long Child::CpuNs() const { return std::atoll(ProcFile(pid_, "schedstat").c_str()); }

std::string Child::Out() const { return ReadFile(out_path_); }
std::string Child::Err() const { return ReadFile(err_path_); }

}  // namespace testing_support
