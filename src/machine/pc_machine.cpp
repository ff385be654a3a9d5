/*
 * Carries out the program's service calls in a common order: report the call to observe, let due
 * interrupts run through safePoint, then change the PC model or call the host's hook. Interrupts
 * thus run before the effect, except in enableInterrupts, which sets the flag first. The tick
 * deadlines are shared state: startClock creates them, safePoint draws due ticks from them, and a
 * divisor write replaces them.
 */
#include "machine/pc_machine.h"

#include <algorithm>
#include <cstring>

namespace copperstar {

const char* operationName(Operation op) {
    switch (op) {
    case Operation::resizeProgramBlock:
        return "resizeProgramBlock";
    case Operation::allocateBlock:
        return "allocateBlock";
    case Operation::freeBlock:
        return "freeBlock";
    case Operation::printText:
        return "printText";
    case Operation::terminateProgram:
        return "terminateProgram";
    case Operation::setVideoMode:
        return "setVideoMode";
    case Operation::loadPalette:
        return "loadPalette";
    case Operation::waitRetraceStart:
        return "waitRetraceStart";
    case Operation::presentFrame:
        return "presentFrame";
    case Operation::setTimerDivisor:
        return "setTimerDivisor";
    case Operation::endOfInterrupt:
        return "endOfInterrupt";
    case Operation::readScanCode:
        return "readScanCode";
    case Operation::acknowledgeKey:
        return "acknowledgeKey";
    case Operation::readVector:
        return "readVector";
    case Operation::writeVector:
        return "writeVector";
    case Operation::disableInterrupts:
        return "disableInterrupts";
    case Operation::enableInterrupts:
        return "enableInterrupts";
    }
    return "?";
}

PcMachine::PcMachine(uint32_t memoryParagraphs) : model(memoryParagraphs) {}

void PcMachine::startClock(uint64_t tickBacklogLimit) {
    clockRuns = true;
    backlogLimit = tickBacklogLimit;
    timerTicks = timerDeadlines(clockNs(), model.timerDivisor());
}

void PcMachine::safePoint() {
    // A handler may itself call an operation that takes a safe point; the operation still takes
    // effect, but no ticks or keys are taken until the handler returns.
    if (model.inInterrupt())
        return;
    if (clockRuns) {
        const int64_t now = clockNs();
        uint64_t due = takeDueEvents(timerTicks, now);
        // With a limit of 10, 10 due ticks all go through, but 500 become one and the deadlines
        // restart from now.
        if (backlogLimit > 0 && due > backlogLimit) {
            timerTicks = timerDeadlines(now, model.timerDivisor());
            due = 1;
        }
        // Clamped because the model takes a 32-bit count: a plain cast would turn 4,294,967,296
        // due ticks into 0.
        if (due > 0)
            model.raiseTimerTicks(uint32_t(std::min<uint64_t>(due, UINT32_MAX)));
    }
    takeKeys();
    model.deliverInterrupts();
}

void PcMachine::resizeProgramBlock(uint16_t paragraphs) {
    observe(Operation::resizeProgramBlock, paragraphs, 0);
    safePoint();
    model.resizeProgramBlock(paragraphs);
}

uint8_t* PcMachine::allocateBlock(uint16_t paragraphs) {
    observe(Operation::allocateBlock, paragraphs, 0);
    safePoint();
    return model.allocateBlock(paragraphs);
}

void PcMachine::freeBlock(uint8_t* block) {
    observe(Operation::freeBlock, uint32_t(model.blocksInUse()), 0);
    safePoint();
    model.freeBlock(block);
}

void PcMachine::printText(const uint8_t* text) {
    observe(Operation::printText, 0, 0);
    safePoint();
    writeConsole(text);
}

void PcMachine::terminateProgram() {
    observe(Operation::terminateProgram, 0, 0);
    endProgram();
}

void PcMachine::setVideoMode(uint8_t newMode) {
    observe(Operation::setVideoMode, newMode, 0);
    safePoint();
    mode = newMode;
    showMode(newMode);
}

void PcMachine::loadPalette(const uint8_t* palette) {
    observe(Operation::loadPalette, 0, 0);
    safePoint();
    // Copied after the safe point, so changes a handler made to the caller's palette are included;
    // showPalette takes no argument and can read the copy through displayPalette().
    std::memcpy(dac.data(), palette, dac.size());
    showPalette();
}

void PcMachine::waitRetraceStart() {
    observe(Operation::waitRetraceStart, 0, 0);
    safePoint();
    waitForRetrace();
    // Delivers what fell due during the wait, such as ticks the hook raised, before the program
    // goes on.
    safePoint();
}

void PcMachine::presentFrame(const uint8_t* frame) {
    observe(Operation::presentFrame, 0, 0);
    safePoint();
    showFrame(frame);
}

void PcMachine::setTimerDivisor(uint8_t command, uint16_t divisor) {
    observe(Operation::setTimerDivisor, command, divisor);
    safePoint(); // the ticks of the old divisor, up to now
    model.setTimerDivisor(command, divisor);
    if (clockRuns) {
        // The counter restarts with the new divisor: ticks fall on deadlines counted from now.
        const int64_t now = clockNs();
        // The divisor is read back from the model, which stores 0 as 65,536, so the deadlines
        // never get a divisor of zero.
        timerTicks = timerDeadlines(now, model.timerDivisor());
        timerRestarted(now);
    }
}

void PcMachine::endOfInterrupt() {
    observe(Operation::endOfInterrupt, 0, 0);
    model.endOfInterrupt();
}

uint8_t PcMachine::readScanCode() {
    // Read first so that the observer gets the code; the byte stays in the controller until
    // acknowledgeKey lets the next one in.
    const uint8_t code = model.readScanCode();
    observe(Operation::readScanCode, code, 0);
    return code;
}

void PcMachine::acknowledgeKey() {
    observe(Operation::acknowledgeKey, 0, 0);
    model.acknowledgeKey();
}

InterruptVector PcMachine::readVector(uint8_t vector) {
    observe(Operation::readVector, vector, 0);
    safePoint();
    return model.readVector(vector);
}

void PcMachine::writeVector(uint8_t vector, InterruptVector handler) {
    observe(Operation::writeVector, vector, 0);
    // While interrupts are allowed, ticks already due still go to the old handler, because the
    // vector changes only after this.
    safePoint();
    model.writeVector(vector, handler);
}

void PcMachine::disableInterrupts() {
    observe(Operation::disableInterrupts, 0, 0);
    safePoint();
    model.disableInterrupts();
}

void PcMachine::enableInterrupts() {
    observe(Operation::enableInterrupts, 0, 0);
    model.enableInterrupts();
    safePoint();
}

} // namespace copperstar
