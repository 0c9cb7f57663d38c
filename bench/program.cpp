// The program as it is, on the benchmark's own clock (host_beam_clock.cpp).
#include "app/demo.h"

int main() { RunDemo(); }
