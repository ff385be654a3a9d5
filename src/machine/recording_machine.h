// The recording machine: an in-memory, deterministic PC for tests and for rendering without a
// window. The operations are PcMachine's own; this machine observes them: it logs every one
// with its arguments, in order, keeps every presented frame, and lets its driver raise timer
// ticks and queue scan codes at chosen operations. It has no clock: time passes only by the
// ticks its driver raises (or ticksPerRetrace at every retrace).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/pc_machine.h"

namespace copperstar {

struct OperationRecord {
    Operation op;
    uint32_t first = 0;         // the first argument (or result) that identifies the call
    uint32_t second = 0;        // a second one, where the call has two
    bool fromInterrupt = false; // made by an interrupt handler
    uint64_t retrace = 0;       // number of waitRetraceStart calls before this one
};

std::string describe(const OperationRecord& record);

class RecordingMachine final : public PcMachine {
  public:
    struct Options {
        bool logOperations = true;
        bool keepFrames = true;
        uint32_t ticksPerRetrace = 0; // timer ticks raised by every waitRetraceStart
        // After this many retraces an ESC press is queued, so that no run can hang.
        uint64_t retraceLimit = 10000;
        uint32_t memoryParagraphs = PcModel::defaultMemoryParagraphs;
    };

    RecordingMachine();
    explicit RecordingMachine(Options options);

    // Called after each operation is logged and before it takes effect.
    std::function<void(RecordingMachine&, const OperationRecord&)> onOperation;

    void raiseTicks(uint32_t n); // delivered at once when interrupts are allowed
    void queueScanCodes(std::initializer_list<uint8_t> codes);

    const std::vector<OperationRecord>& log() const { return operations; }
    const std::vector<std::vector<uint8_t>>& presentedFrames() const { return frames; }
    const std::vector<uint8_t>& screen() const { return videoMemory; }
    const std::string& console() const { return consoleBytes; }
    bool terminated() const { return hasTerminated; }
    uint64_t retraces() const { return retraceCount; }

  private:
    void observe(Operation op, uint32_t first, uint32_t second) override;
    void showMode(uint8_t mode) override;
    void waitForRetrace() override;
    void showFrame(const uint8_t* frame) override;
    void writeConsole(const uint8_t* text) override;
    void endProgram() override;

    Options options;
    std::vector<OperationRecord> operations;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> videoMemory;
    std::string consoleBytes;
    bool hasTerminated = false;
    uint64_t retraceCount = 0;
    bool escQueuedByLimit = false;
};

} // namespace copperstar
