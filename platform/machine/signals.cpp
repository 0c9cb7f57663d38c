#include "platform/machine/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace pc {

namespace {

SignalActions g_actions;

void OnTerminatingSignal(int sig) {
    if (g_actions.restore) g_actions.restore();
    _exit(128 + sig);
}

void OnCrash(int sig) {
    if (g_actions.restore) g_actions.restore();
    signal(sig, SIG_DFL);
    raise(sig);
}

void Handle(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(sig, &action, nullptr);
}

// The stops and SIGCONT wait for each other: a stop handled while the
// terminal is being taken back, or the reverse, would leave it half done.
// Interrupted calls go on once the process does.
void HandleStopping(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int other : {SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
}

void OnStop(int sig) {
    const int saved_errno = errno;
    if (g_actions.suspend) g_actions.suspend();
    // Stop as the signal does by default; raise returns once continued.
    Handle(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    HandleStopping(sig, OnStop);
    errno = saved_errno;
}

void OnContinue(int) {
    const int saved_errno = errno;
    if (g_actions.resume) g_actions.resume();
    errno = saved_errno;
}

bool Ignored(int sig) {
    struct sigaction current {};
    return sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void InstallSignalHandlers(const SignalActions& actions) {
    g_actions = actions;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) Handle(sig, OnTerminatingSignal);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) Handle(sig, OnCrash);
    // Where job control is off these are ignored, and stay so: nothing
    // would continue the process.
    for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        if (!Ignored(sig)) HandleStopping(sig, OnStop);
    }
    HandleStopping(SIGCONT, OnContinue);
    // A file grown past the size limit fails its write (EFBIG), which the
    // recorder reports, instead of killing the run with a half-written file.
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace pc
