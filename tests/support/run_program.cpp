/*
 * Runs a program to its end as a child process and gathers its output, with small helpers for
 * temporary folders and files. RunProgram forks, sets up the child's streams and environment, and
 * lets Drain empty both pipes before it collects the exit status. There is no time limit, so a
 * child that never ends holds up the test.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/machine/settings.h"

namespace testing_support {

namespace {

// Reads both pipes side by side: if one were read to its end first, a child filling the other
// would block and neither side would go on. It closes both descriptors as they end.
void Drain(int out_fd, int err_fd, std::string* out, std::string* err) {
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // Any event counts, not just POLLIN, because a closed pipe may report only a hang-up;
            // the read then returns 0 and marks the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe can go on alone.
                fds[i].fd = -1;
                --open_count;
            } else {
                (i == 0 ? out : err)->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
}

}  // namespace

RunResult RunProgram(const std::string& program, const RunOptions& options) {
    // Every setting the program reads, unset unless the test sets it (named before the fork).
    std::vector<std::string> settings;
    for (const pc::Setting& setting : pc::SettingsTable()) settings.emplace_back(setting.name);
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        const int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, STDIN_FILENO);
        close(out_pipe[0]);
        close(err_pipe[0]);
        for (const auto& name : options.unset) unsetenv(name.c_str());
        for (const auto& name : settings) unsetenv(name.c_str());
        // Set after the removals, so that a setting named in env survives them.
        for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) _exit(126);
        if (options.file_size_limit > 0) {
            // Writes past the limit fail with EFBIG, as on a full disk.
            signal(SIGXFSZ, SIG_IGN);
            // An ignored signal stays ignored across exec, and so does the limit; the program
            // itself therefore sees the failed write instead of being killed.
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> args{const_cast<char*>(program.c_str())};
        for (const auto& a : options.argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(program.c_str(), args.data());
        // Reached only if exec failed. _exit leaves alone the stdio buffers copied from the
        // parent, which exit would write out a second time.
        _exit(127);
    }
    // The parent must give up its write ends, or the pipes would never report their end and Drain
    // would wait for ever.
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult result;
    Drain(out_pipe[0], err_pipe[0], &result.out, &result.err);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by SIGKILL, signal 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string MakeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/cube-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so pattern then holds the real path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return pattern;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::map<std::string, double> ReadPacingReport(const std::string& path) {
    std::map<std::string, double> report;
    std::istringstream in(ReadFile(path));
    std::string key, value;
    // Lines of a name and a number; the few with words are skipped.
    while (in >> key >> value) report[key] = std::strtod(value.c_str(), nullptr);
    return report;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace testing_support
