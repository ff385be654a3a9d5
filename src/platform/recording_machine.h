// The recording machine: an in-memory, deterministic PC for tests and for rendering without a
// window. It logs every operation with its arguments, in order, keeps every presented frame,
// and lets its driver raise timer ticks and queue scan codes at chosen operations.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine_services.h"
#include "platform/pc_model.h"

namespace copperstar {

enum class Operation : uint8_t {
    resizeProgramBlock,
    allocateBlock,
    freeBlock,
    printText,
    terminateProgram,
    setVideoMode,
    loadPalette,
    waitRetraceStart,
    presentFrame,
    setTimerDivisor,
    endOfInterrupt,
    readScanCode,
    acknowledgeKey,
    readVector,
    writeVector,
    disableInterrupts,
    enableInterrupts,
};

const char* operationName(Operation op);

struct OperationRecord {
    Operation op;
    uint32_t first = 0;         // the first argument (or result) that identifies the call
    uint32_t second = 0;        // a second one, where the call has two
    bool fromInterrupt = false; // made by an interrupt handler
    uint64_t retrace = 0;       // number of waitRetraceStart calls before this one
};

std::string describe(const OperationRecord& record);

class RecordingMachine final : public MachineServices {
  public:
    struct Options {
        bool logOperations = true;
        bool keepFrames = true;
        uint32_t ticksPerRetrace = 0; // timer ticks raised by every waitRetraceStart
        // After this many retraces an ESC press is queued, so that no run can hang.
        uint64_t retraceLimit = 10000;
        uint32_t memoryParagraphs = 40960;
    };

    RecordingMachine();
    explicit RecordingMachine(Options options);

    // Called after each operation is logged and before it takes effect.
    std::function<void(RecordingMachine&, const OperationRecord&)> onOperation;

    PcModel& pc() { return model; }
    const PcModel& pc() const { return model; }
    void raiseTicks(uint32_t n); // delivered at once when interrupts are allowed
    void queueScanCodes(std::initializer_list<uint8_t> codes);

    const std::vector<OperationRecord>& log() const { return operations; }
    const std::vector<std::vector<uint8_t>>& presentedFrames() const { return frames; }
    const std::vector<uint8_t>& screen() const { return videoMemory; }
    const std::array<uint8_t, 768>& displayPalette() const { return dac; }
    uint8_t videoMode() const { return mode; }
    const std::string& console() const { return consoleBytes; }
    bool terminated() const { return hasTerminated; }
    uint64_t retraces() const { return retraceCount; }

    void resizeProgramBlock(uint16_t paragraphs) override;
    uint8_t* allocateBlock(uint16_t paragraphs) override;
    void freeBlock(uint8_t* block) override;
    void printText(const uint8_t* text) override;
    void terminateProgram() override;
    void setVideoMode(uint8_t mode) override;
    void loadPalette(const uint8_t* palette) override;
    void waitRetraceStart() override;
    void presentFrame(const uint8_t* frame) override;
    void setTimerDivisor(uint8_t command, uint16_t divisor) override;
    void endOfInterrupt() override;
    uint8_t readScanCode() override;
    void acknowledgeKey() override;
    InterruptVector readVector(uint8_t vector) override;
    void writeVector(uint8_t vector, InterruptVector handler) override;
    void disableInterrupts() override;
    void enableInterrupts() override;

  private:
    void record(Operation op, uint32_t first = 0, uint32_t second = 0);

    Options options;
    PcModel model;
    std::vector<OperationRecord> operations;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> videoMemory;
    std::array<uint8_t, 768> dac{};
    uint8_t mode = videoModeText;
    std::string consoleBytes;
    bool hasTerminated = false;
    uint64_t retraceCount = 0;
    bool escQueuedByLimit = false;
};

} // namespace copperstar
