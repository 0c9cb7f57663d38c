#include "platform/keyboard.h"

#include "platform/machine.h"

int kbhit() { return pc::Machine::Get().KeyWaiting() ? 1 : 0; }
