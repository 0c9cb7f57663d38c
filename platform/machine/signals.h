// Signals that end the run: SIGINT, SIGTERM, SIGHUP and SIGQUIT put the
// screens back and exit with 128 plus the signal number; a crash puts them
// back and then dies of the same signal. Signals that stop it (SIGTSTP from
// Ctrl+Z; SIGTTIN and SIGTTOU when it uses the terminal from the
// background) put the screens back and stop; SIGCONT has them taken again.
#pragma once

namespace pc {

using RestoreFunction = void (*)();

struct SignalActions {
    RestoreFunction restore = nullptr;  // before the process ends
    RestoreFunction suspend = nullptr;  // before it stops
    RestoreFunction resume = nullptr;   // once it goes on
};

void InstallSignalHandlers(const SignalActions& actions);

}  // namespace pc
