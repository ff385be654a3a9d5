/*
 * Turns what a program does on the PC model into data a test can read: a log of operations, the
 * frames, the screen and the console text. A driver steps in through onOperation, which runs
 * before the operation's own safe point, so ticks and keys it adds there can be delivered within
 * that same operation.
 */
#include "machine/recording_machine.h"

#include <algorithm>
#include <cstring>

namespace copperstar {

std::string describe(const OperationRecord& record) {
    return std::string(operationName(record.op)) + "(" + std::to_string(record.first) + ", " +
           std::to_string(record.second) + ")" + (record.fromInterrupt ? " [irq]" : "");
}

RecordingMachine::RecordingMachine() : RecordingMachine(Options{}) {}

RecordingMachine::RecordingMachine(Options options)
    : PcMachine(options.memoryParagraphs), options(options), videoMemory(frameBufferBytes, 0) {}

void RecordingMachine::observe(Operation op, uint32_t first, uint32_t second) {
    OperationRecord entry{op, first, second, pc().inInterrupt(), retraceCount};
    if (options.logOperations)
        operations.push_back(entry);
    if (onOperation)
        onOperation(*this, entry);
}

void RecordingMachine::raiseTicks(uint32_t n) {
    pc().raiseTimerTicks(n);
    // Returns at once when called from a handler; the delivery loop already running then picks the
    // ticks up.
    pc().deliverInterrupts();
}

void RecordingMachine::queueScanCodes(std::initializer_list<uint8_t> codes) {
    for (uint8_t code : codes)
        pc().pressScanCode(code);
}

void RecordingMachine::writeConsole(const uint8_t* text) {
    // Only '$' ends the text, so a zero byte is stored like any other character.
    for (const uint8_t* p = text; *p != '$'; ++p)
        consoleBytes.push_back(char(*p));
}

void RecordingMachine::endProgram() {
    hasTerminated = true;
}

void RecordingMachine::showMode(uint8_t mode) {
    std::fill(videoMemory.begin(), videoMemory.end(), uint8_t(0));
    if (mode == videoModeText)
        consoleBytes.clear(); // the text screen is cleared
}

void RecordingMachine::waitForRetrace() {
    if (options.ticksPerRetrace > 0)
        pc().raiseTimerTicks(options.ticksPerRetrace);
    ++retraceCount;
    // With the default limit the 10,000th retrace queues the ESC; the flag keeps later retraces
    // from queueing another.
    if (retraceCount >= options.retraceLimit && !escQueuedByLimit) {
        escQueuedByLimit = true;
        pc().pressScanCode(scanCodeEscape);
    }
}

void RecordingMachine::showFrame(const uint8_t* frame) {
    std::memcpy(videoMemory.data(), frame, videoMemory.size());
    if (options.keepFrames)
        frames.push_back(videoMemory);
}

} // namespace copperstar
