/*
 * Stands in for a PC entirely in memory, so a program's calls to the machine can be logged and
 * replayed against chosen interrupts. Each operation goes through record, which logs it and runs
 * the onOperation hook. Most then deliver pending interrupts before changing the PcModel or the
 * buffers held here, so ticks or keys raised by the hook are handled ahead of the operation's own
 * effect.
 */
#include "platform/recording_machine.h"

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
    // Reached only by a value outside the enumeration; leaving out a default case lets compilers
    // warn about a missing enumerator.
    return "?";
}

// Arguments a call does not have print as 0: setVideoMode with 19 gives "setVideoMode(19, 0)",
// followed by " [irq]" when a handler made the call.
std::string describe(const OperationRecord& record) {
    return std::string(operationName(record.op)) + "(" + std::to_string(record.first) + ", " +
           std::to_string(record.second) + ")" + (record.fromInterrupt ? " [irq]" : "");
}

RecordingMachine::RecordingMachine() : RecordingMachine(Options{}) {}

// The 64,000 bytes are one 320×200 frame at a byte per pixel, and presentFrame copies exactly that
// many.
RecordingMachine::RecordingMachine(Options options)
    : options(options), model(options.memoryParagraphs), videoMemory(64000, 0) {}

void RecordingMachine::record(Operation op, uint32_t first, uint32_t second) {
    OperationRecord entry{op, first, second, model.inInterrupt(), retraceCount};
    if (options.logOperations)
        operations.push_back(entry);
    // The hook gets the local entry, not a reference into operations, because it may call further
    // operations that grow the vector. It runs even when logging is off.
    if (onOperation)
        onOperation(*this, entry);
}

void RecordingMachine::raiseTicks(uint32_t n) {
    model.raiseTimerTicks(n);
    model.deliverInterrupts();
}

void RecordingMachine::queueScanCodes(std::initializer_list<uint8_t> codes) {
    // Nothing is delivered here, unlike in raiseTicks.
    for (uint8_t code : codes)
        model.pressScanCode(code);
}

void RecordingMachine::resizeProgramBlock(uint16_t paragraphs) {
    record(Operation::resizeProgramBlock, paragraphs);
    model.deliverInterrupts();
    model.resizeProgramBlock(paragraphs);
}

uint8_t* RecordingMachine::allocateBlock(uint16_t paragraphs) {
    record(Operation::allocateBlock, paragraphs);
    model.deliverInterrupts();
    return model.allocateBlock(paragraphs);
}

void RecordingMachine::freeBlock(uint8_t* block) {
    // Logs the number of blocks in use before the release, since an address could differ from run
    // to run.
    record(Operation::freeBlock, model.blocksInUse());
    model.deliverInterrupts();
    model.freeBlock(block);
}

void RecordingMachine::printText(const uint8_t* text) {
    record(Operation::printText);
    model.deliverInterrupts();
    // The text must contain a '$', which ends it and is not copied; a zero byte does not stop the
    // loop.
    for (const uint8_t* p = text; *p != '$'; ++p)
        consoleBytes.push_back(char(*p));
}

void RecordingMachine::terminateProgram() {
    record(Operation::terminateProgram);
    // Only sets a flag and returns, so the caller keeps running.
    hasTerminated = true;
}

void RecordingMachine::setVideoMode(uint8_t newMode) {
    record(Operation::setVideoMode, newMode);
    model.deliverInterrupts();
    mode = newMode;
    std::fill(videoMemory.begin(), videoMemory.end(), uint8_t(0));
    if (newMode == videoModeText)
        consoleBytes.clear(); // the text screen is cleared
}

void RecordingMachine::loadPalette(const uint8_t* palette) {
    record(Operation::loadPalette);
    model.deliverInterrupts();
    std::memcpy(dac.data(), palette, dac.size());
}

void RecordingMachine::waitRetraceStart() {
    record(Operation::waitRetraceStart);
    if (options.ticksPerRetrace > 0)
        model.raiseTimerTicks(options.ticksPerRetrace);
    ++retraceCount;
    // Counting comes first, so with a limit of 10,000 the 10,000th call queues the key; the flag
    // keeps later calls from queuing it again. Ticks and key then share the delivery below.
    if (retraceCount >= options.retraceLimit && !escQueuedByLimit) {
        escQueuedByLimit = true;
        model.pressScanCode(0x01);
    }
    model.deliverInterrupts();
}

void RecordingMachine::presentFrame(const uint8_t* frame) {
    record(Operation::presentFrame);
    model.deliverInterrupts();
    // Copied after delivery, so whatever a handler draws into the frame is included.
    std::memcpy(videoMemory.data(), frame, videoMemory.size());
    if (options.keepFrames)
        frames.push_back(videoMemory);
}

void RecordingMachine::setTimerDivisor(uint8_t command, uint16_t divisor) {
    record(Operation::setTimerDivisor, command, divisor);
    model.deliverInterrupts();
    model.setTimerDivisor(command, divisor);
}

void RecordingMachine::endOfInterrupt() {
    record(Operation::endOfInterrupt);
    model.endOfInterrupt();
}

uint8_t RecordingMachine::readScanCode() {
    // Read before recording because the code is the logged argument; a key queued by the hook
    // cannot change this result.
    uint8_t code = model.readScanCode();
    record(Operation::readScanCode, code);
    return code;
}

void RecordingMachine::acknowledgeKey() {
    record(Operation::acknowledgeKey);
    model.acknowledgeKey();
}

InterruptVector RecordingMachine::readVector(uint8_t vector) {
    record(Operation::readVector, vector);
    model.deliverInterrupts();
    return model.readVector(vector);
}

void RecordingMachine::writeVector(uint8_t vector, InterruptVector handler) {
    record(Operation::writeVector, vector);
    // Pending interrupts still reach the old handler.
    model.deliverInterrupts();
    model.writeVector(vector, handler);
}

void RecordingMachine::disableInterrupts() {
    record(Operation::disableInterrupts);
    // Delivery precedes disabling here but follows enabling in enableInterrupts, so both deliver
    // while interrupts are allowed.
    model.deliverInterrupts();
    model.disableInterrupts();
}

void RecordingMachine::enableInterrupts() {
    record(Operation::enableInterrupts);
    model.enableInterrupts();
    model.deliverInterrupts();
}

} // namespace copperstar
