// Opens the emulated PC in this test process, headless, on a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include "platform/adapter/clock.h"
#include "platform/machine/machine.h"

namespace testing_support {

inline pc::Settings Headless() {
    pc::Settings settings;
    settings.display = "none";
    settings.clock = pc::ClockKind::Virtual;
    return settings;
}

inline pc::Machine& OpenHeadless(std::int64_t start_ns = 0) {
    pc::Machine& machine = pc::Machine::Get();
    EXPECT_TRUE(machine.Open(9, 1, Headless(), pc::MakeVirtualClock(start_ns)));
    return machine;
}

}  // namespace testing_support
