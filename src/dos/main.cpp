// The intro on DOS: the program on the PC's own machine services.
#include <new>

#include "dos/dos_machine.h"
#include "frame/program.h"

extern "C" void dosRunConstructors();

namespace {

// The program's state is larger than the first 64 KB can spare: it lives past the file, in
// memory DOS gives the program but does not clear, and is reached through a pointer only.
[[gnu::section(".farbss")]] alignas(
    copperstar::ProgramState) unsigned char programStateStorage[sizeof(copperstar::ProgramState)];

} // namespace

// Called by the start-up code, which ends the program with DOS 4Ch and the status returned.
extern "C" int dosMain() {
    dosRunConstructors();
    // Through a register: folded into the code as a constant address, the compiler would
    // reach the fields with 16-bit displacements.
    void* storage = programStateStorage;
    asm("" : "+r"(storage));
    auto* state = new (storage) copperstar::ProgramState();
    copperstar::dos::DosMachine machine;
    return copperstar::runProgram(machine, *state);
}
