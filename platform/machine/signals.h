// Signals that end the run: SIGINT, SIGTERM, SIGHUP and SIGQUIT put the
// screens back and exit with 128 plus the signal number; a crash puts them
// back and then dies of the same signal.
#pragma once

namespace pc {

using RestoreFunction = void (*)();
void InstallSignalHandlers(RestoreFunction restore);

}  // namespace pc
