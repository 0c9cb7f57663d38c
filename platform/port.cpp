/*
 * Passes status reads to the open machine's adapter; with no machine open, they give 0xFF.
 */
#include "platform/port.h"

#include "platform/machine/machine.h"

std::uint8_t ReadPort(std::uint16_t port) {
    pc::Machine& machine = pc::Machine::Get();
    if (port != kVgaInputStatusPort || !machine.IsOpen()) return 0xFF;
    return machine.GetAdapter().ReadStatus();
}
