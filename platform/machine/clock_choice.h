// The clock a run takes: the settings' choice (clock_choice.cpp, a file of
// its own in the platform's library). A harness that links a definition of
// its own gets that one instead, and the library's is then left out: the
// benchmark does, to compare the program's clock with clocks the program is
// not built with.
#pragma once

#include <memory>

#include "platform/adapter/clock.h"
#include "platform/machine/settings.h"

namespace pc {

std::unique_ptr<Clock> MakeClockFor(const Settings& settings);

}  // namespace pc
