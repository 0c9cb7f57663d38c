// The program entry: the whole run is the demonstration's (app/demo.h);
// the command line only answers --help and --version.
#include "app/demo.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
    pc::TakeCommandLine(argc, argv);
    RunDemo();
}
