/*
 * Answers the keyboard test from the shared machine, as 1 or 0.
 */
#include "platform/keyboard.h"

#include "platform/machine/machine.h"

int kbhit() { return pc::Machine::Get().KeyWaiting() ? 1 : 0; }
