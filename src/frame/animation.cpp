// The animation clock and the quit key: the two interrupt handlers and their installation.
#include "data/tables.h"
#include "frame/program.h"

namespace copperstar {

// Needs state.machine set beforehand, and state must stay in place until removeHandlers, because
// both vectors carry its address as their context.
void installHandlers(ProgramState& state) {
    MachineServices& machine = *state.machine;
    machine.setTimerDivisor(timerCommandSquareWave, timerDivisorRun);
    machine.disableInterrupts();
    // Saved before the writes below; read afterwards, they would be the program's own handlers and
    // removeHandlers could not bring back the earlier ones.
    state.savedTimerVector = machine.readVector(timerVector);
    state.savedKeyboardVector = machine.readVector(keyboardVector);
    machine.writeVector(timerVector, {&timerHandler, &state});
    machine.writeVector(keyboardVector, {&keyboardHandler, &state});
    machine.enableInterrupts();
}

// Call only after installHandlers, whose saved vectors it writes back; a failed start-up comes
// through here too.
void removeHandlers(ProgramState& state) {
    MachineServices& machine = *state.machine;
    machine.setTimerDivisor(timerCommandSquareWave, timerDivisorStandard);
    machine.disableInterrupts();
    machine.writeVector(timerVector, state.savedTimerVector);
    machine.writeVector(keyboardVector, state.savedKeyboardVector);
    machine.enableInterrupts();
}

void timerHandler(void* context) {
    auto& state = *static_cast<ProgramState*>(context);
    // Both angles wrap at 512: after 300 ticks angleA is 300 and angleB is 600 - 512 = 88.
    state.animation.angleA = uint16_t((state.animation.angleA + 1) % angleUnitsPerTurn);
    state.animation.angleB = uint16_t((state.animation.angleB + 2) % angleUnitsPerTurn);
    state.machine->endOfInterrupt();
}

void keyboardHandler(void* context) {
    auto& state = *static_cast<ProgramState*>(context);
    MachineServices& machine = *state.machine;
    uint8_t scanCode = machine.readScanCode();
    machine.acknowledgeKey();
    // Other keys are acknowledged and dropped. The frame loop polls the flag once per frame;
    // relaxed order is enough because the flag publishes no other data.
    if (scanCode == scanCodeEscape)
        state.quitRequested.store(1, std::memory_order_relaxed);
    machine.endOfInterrupt();
}

} // namespace copperstar
