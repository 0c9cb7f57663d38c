// What the program's own work and its calls into the C runtime (the maths
// library's sine and cosine, the free store) cost the emulated processor.
// The program charges them where they happen; the machine, when it
// emulates a period PC, passes each charge to the adapter's clock
// (adapter/costs.h). On the ideal machine nothing is charged and each
// charge is one test.
#pragma once

#include <cstdint>

#include "platform/adapter/costs.h"

namespace pc {

inline void Spend(Work work, std::int64_t count = 1) {
    if (g_work_meter != nullptr) g_work_meter->Spend(work, count);
}

}  // namespace pc
