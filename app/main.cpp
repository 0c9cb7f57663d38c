// The program entry: the whole run is the demonstration's (app/demo.h).
#include "app/demo.h"

int main() { RunDemo(); }
