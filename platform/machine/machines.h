// The PCs the stand-in can be: the ideal one, whose work takes no time,
// and period machines whose work costs what it cost them (CUBE_MACHINE).
// Each is one entry of Machines(); docs/machines.md gives every figure's
// source.
#pragma once

#include <string>
#include <vector>

#include "platform/adapter/costs.h"

namespace pc {

struct PeriodMachine {
    const char* name;         // CUBE_MACHINE's value
    const char* description;  // for the page and the docs
    Costs costs;
};

// In the order CUBE_MACHINE lists them, `ideal` first.
const std::vector<PeriodMachine>& Machines();
// nullptr for a name that is none of them.
const PeriodMachine* FindMachine(const std::string& name);

}  // namespace pc
