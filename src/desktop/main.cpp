// Program entry on the desktop: the program on the SDL host machine.
#include <cstdio>

#include "desktop/host_machine.h"
#include "frame/program.h"

int main() {
    copperstar::HostMachine machine;
    if (!machine.open()) {
        std::fprintf(stderr, "copperstar: %s\n", machine.failure().c_str());
        return 1;
    }
    static copperstar::ProgramState state; // large: not on the stack
    return copperstar::runProgram(machine, state);
}
