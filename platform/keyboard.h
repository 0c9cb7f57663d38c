// The console keyboard test: nonzero while a keystroke is waiting. It
// returns at once and never takes the keystroke out of the buffer.
#pragma once

int kbhit();
