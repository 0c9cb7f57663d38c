#include "platform/machine/signals.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace pc {

namespace {

RestoreFunction g_restore = nullptr;

void OnTerminatingSignal(int sig) {
    if (g_restore) g_restore();
    _exit(128 + sig);
}

void OnCrash(int sig) {
    if (g_restore) g_restore();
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

}  // namespace

void InstallSignalHandlers(RestoreFunction restore) {
    g_restore = restore;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) Handle(sig, OnTerminatingSignal);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) Handle(sig, OnCrash);
    // A file grown past the size limit fails its write (EFBIG), which the
    // recorder reports, instead of killing the run with a half-written file.
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace pc
