#include "machine/pc_model.h"

#include <algorithm>
#include <new>

namespace copperstar {

PcModel::PcModel(uint32_t memoryParagraphs) : memoryParagraphs(memoryParagraphs) {
    vectors[timerVector] = powerOnVector(timerVector);
    vectors[keyboardVector] = powerOnVector(keyboardVector);
}

PcModel::~PcModel() {
    for (const Block& block : blocks)
        ::operator delete (block.data, std::align_val_t{16});
}

InterruptVector PcModel::powerOnVector(uint8_t vector) const {
    void* self = const_cast<PcModel*>(this);
    if (vector == timerVector)
        return {&PcModel::systemTimerHandler, self};
    if (vector == keyboardVector)
        return {&PcModel::systemKeyboardHandler, self};
    return {};
}

void PcModel::resizeProgramBlock(uint16_t paragraphs) {
    programParagraphs = paragraphs;
}

uint32_t PcModel::freeParagraphs() const {
    uint32_t used = programParagraphs;
    for (const Block& block : blocks)
        used += block.paragraphs;
    return used >= memoryParagraphs ? 0 : memoryParagraphs - used;
}

uint8_t* PcModel::allocateBlock(uint16_t paragraphs) {
    if (paragraphs > freeParagraphs())
        return nullptr;
    std::size_t bytes = std::size_t(paragraphs) * 16;
    auto* data = static_cast<uint8_t*>(
        ::operator new (bytes == 0 ? 16 : bytes, std::align_val_t{16}, std::nothrow));
    if (data == nullptr)
        return nullptr;
    blocks.push_back({data, paragraphs});
    return data;
}

bool PcModel::ownsBlock(const uint8_t* block) const {
    return std::any_of(blocks.begin(), blocks.end(),
                       [block](const Block& b) { return b.data == block; });
}

void PcModel::freeBlock(uint8_t* block) {
    auto it = std::find_if(blocks.begin(), blocks.end(),
                           [block](const Block& b) { return b.data == block; });
    if (it == blocks.end())
        return; // not a block of ours: the system refuses and nothing changes
    ::operator delete (it->data, std::align_val_t{16});
    blocks.erase(it);
}

void PcModel::setTimerDivisor(uint8_t commandByte, uint16_t newDivisor) {
    command = commandByte;
    divisor = newDivisor == 0 ? 65536u : newDivisor;
    ++divisorChangeCount;
}

void PcModel::endOfInterrupt() {
    if (timerInService && programTick) {
        programTick = false;
        passOnCount += divisor;
        if (passOnCount >= 65536) {
            passOnCount -= 65536;
            ++ticksPassedOn;
            systemTimerHandler(this); // it ends the interrupt
            return;
        }
    }
    // Non-specific EOI: the highest-priority line in service is finished.
    if (timerInService)
        timerInService = false;
    else
        keyboardInService = false;
}

bool PcModel::pressScanCode(uint8_t code) {
    if (queueCount == queueCapacity) {
        if (code != scanCodeEscape)
            return false;
        // Only ESC presses follow the newest other code, so writing the ESC over it is the same
        // as dropping that code and queueing the ESC last.
        for (std::size_t i = queueCount; i-- > 0;) {
            uint8_t& queued = queue[(queueHead + i) % queueCapacity];
            if (queued != scanCodeEscape) {
                queued = scanCodeEscape;
                return true;
            }
        }
        return false; // every queued code is an ESC press already
    }
    queue[(queueHead + queueCount) % queueCapacity] = code;
    ++queueCount;
    if (!outputFull)
        loadNextScanCode();
    return true;
}

void PcModel::requestQuit() {
    if (quitPending())
        return; // its make code waits, or is in the controller: that press serves this one
    quitPress = true;
    if (!outputFull)
        loadNextScanCode();
}

void PcModel::loadNextScanCode() {
    // A quit request goes first: its break before a further request's make.
    if (quitRelease || quitPress) {
        if (quitRelease) {
            outputByte = uint8_t(scanCodeEscape | scanCodeBreakBit);
            quitRelease = false;
        } else {
            outputByte = scanCodeEscape;
            quitPress = false;
            quitRelease = true;
        }
    } else if (queueCount > 0) {
        outputByte = queue[queueHead];
        queueHead = (queueHead + 1) % queueCapacity;
        --queueCount;
    } else {
        return;
    }
    outputFull = true;
    keyboardRequest = true;
}

void PcModel::acknowledgeKey() {
    outputFull = false;
    loadNextScanCode();
}

void PcModel::deliverInterrupts() {
    if (delivering)
        return;
    delivering = true;
    while (interruptFlag) {
        // IRQ0 has the higher priority; a line in service blocks itself and lower lines.
        if (pendingTicks > 0 && !timerInService && !keyboardInService) {
            --pendingTicks;
            ++ticksDelivered;
            programTick = vectors[timerVector].routine != &PcModel::systemTimerHandler;
            if (programTick)
                ++ticksToProgram;
            timerInService = true;
            interruptFlag = false; // the processor clears the flag on entry
            servicing = true;
            vectors[timerVector].routine(vectors[timerVector].context);
            servicing = false;
            interruptFlag = true; // and the return from the interrupt sets it again
            continue;
        }
        if (keyboardRequest && !timerInService && !keyboardInService) {
            keyboardRequest = false;
            keyboardInService = true;
            interruptFlag = false;
            servicing = true;
            vectors[keyboardVector].routine(vectors[keyboardVector].context);
            servicing = false;
            interruptFlag = true;
            continue;
        }
        break;
    }
    delivering = false;
}

void PcModel::systemTimerHandler(void* context) {
    auto* pc = static_cast<PcModel*>(context);
    ++pc->timeOfDay;
    pc->endOfInterrupt();
}

void PcModel::systemKeyboardHandler(void* context) {
    auto* pc = static_cast<PcModel*>(context);
    uint8_t code = pc->readScanCode();
    pc->acknowledgeKey();
    if (code < 0x80 && code != 0x00)
        pc->storedKeys.push_back(code); // the system keeps the key for whoever reads next
    pc->endOfInterrupt();
}

} // namespace copperstar
