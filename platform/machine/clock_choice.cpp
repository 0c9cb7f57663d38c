/*
 * Picks the virtual clock when the settings name it, else the paced one.
 */
#include "platform/machine/clock_choice.h"

namespace pc {

std::unique_ptr<Clock> MakeClockFor(const Settings& settings) {
    return settings.clock == ClockKind::Virtual ? MakeVirtualClock() : MakePacedClock();
}

}  // namespace pc
