// Per-frame costs, each printed beside the floor it is measured against:
//   renderFrame     against one texel read and one byte store per pixel the object shows;
//   whole frame     against that floor plus one copy of the 64,000-byte background;
//   colour expansion against one copy of the 256,000-byte expanded frame.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/blocks.h"
#include "data/tables.h"
#include "frame/headless.h"
#include "platform/colour_expansion.h"
#include "raster/step_table.h"
#include "screen/background.h"

namespace copperstar {
namespace {

constexpr uint32_t turnTicks = 512;

HeadlessRun& headless() {
    static std::unique_ptr<HeadlessRun> run = startHeadless();
    return *run;
}

void setTick(HeadlessRun& run, uint32_t tick) {
    run.state.animation.angleA = uint16_t(tick % 512);
    run.state.animation.angleB = uint16_t((2 * tick) % 512);
    run.state.animation.angleC = 0;
}

// The object of one state drawn with another map into frame (the pipeline steps of
// renderFrame, with the map as a parameter).
void drawWithMap(HeadlessRun& run, uint32_t tick, const uint8_t* map, uint8_t* frame) {
    PipelineState& pipeline = run.state.pipeline;
    beginFrame(pipeline);
    pipeline.matrix = buildRotationMatrix(snapshotFromAngles(
        uint16_t(tick % 512), uint16_t((2 * tick) % 512), 0));
    projectVertices(pipeline, builtInMesh());
    collectVisibleFaces(pipeline, builtInMesh());
    const RasterTarget target{frame, run.state.stepTable, map};
    drawInDepthOrder(pipeline, [&](const DrawFace& face) {
        drawTriangle(face, run.state.edgeTables, target);
    });
}

// The pixels each state's frame shows of the object, with the texel each one shows: found by
// drawing with maps whose texels are their own address bytes.
struct FloorPixels {
    std::vector<uint16_t> offsets;
    std::vector<uint16_t> texels;
};

const std::vector<FloorPixels>& floorPixels() {
    static const std::vector<FloorPixels> all = [] {
        HeadlessRun& run = headless();
        std::vector<uint8_t> lowMap(65536), highMap(65536), ones(65536, 1);
        for (uint32_t a = 0; a < 65536; ++a) {
            lowMap[a] = uint8_t(a);
            highMap[a] = uint8_t(a >> 8);
        }
        std::vector<FloorPixels> out(turnTicks);
        std::vector<uint8_t> low(frameBufferBytes), high(frameBufferBytes), mask(frameBufferBytes);
        for (uint32_t tick = 0; tick < turnTicks; ++tick) {
            std::fill(mask.begin(), mask.end(), uint8_t(0));
            drawWithMap(run, tick, lowMap.data(), low.data());
            drawWithMap(run, tick, highMap.data(), high.data());
            drawWithMap(run, tick, ones.data(), mask.data());
            for (uint32_t i = 0; i < frameBufferBytes; ++i)
                if (mask[i] != 0) {
                    out[tick].offsets.push_back(uint16_t(i));
                    out[tick].texels.push_back(uint16_t(low[i] | (high[i] << 8)));
                }
        }
        return out;
    }();
    return all;
}

void copyTexels(const FloorPixels& pixels, uint8_t* frame) {
    const uint8_t* map = environmentMapBlock.data();
    const std::size_t n = pixels.offsets.size();
    for (std::size_t i = 0; i < n; ++i)
        frame[pixels.offsets[i]] = map[pixels.texels[i]];
}

void renderFrameAlone(benchmark::State& bench) {
    HeadlessRun& run = headless();
    uint32_t tick = 0;
    for (auto _ : bench) {
        setTick(run, tick++ % turnTicks);
        renderFrame(run.state, builtInMesh(), run.state.backBuffer);
        benchmark::ClobberMemory();
    }
}

void renderFrameFloor(benchmark::State& bench) {
    const auto& pixels = floorPixels();
    HeadlessRun& run = headless();
    uint32_t tick = 0;
    for (auto _ : bench) {
        copyTexels(pixels[tick++ % turnTicks], run.state.backBuffer);
        benchmark::ClobberMemory();
    }
}

void wholeFrame(benchmark::State& bench) {
    HeadlessRun& run = headless();
    uint32_t tick = 0;
    for (auto _ : bench) {
        setTick(run, tick++ % turnTicks);
        std::memcpy(run.state.backBuffer, run.state.backgroundBuffer, frameBufferBytes);
        renderFrame(run.state, builtInMesh(), run.state.backBuffer);
        benchmark::ClobberMemory();
    }
}

void wholeFrameFloor(benchmark::State& bench) {
    const auto& pixels = floorPixels();
    HeadlessRun& run = headless();
    uint32_t tick = 0;
    for (auto _ : bench) {
        std::memcpy(run.state.backBuffer, run.state.backgroundBuffer, frameBufferBytes);
        copyTexels(pixels[tick++ % turnTicks], run.state.backBuffer);
        benchmark::ClobberMemory();
    }
}

void colourExpansion(benchmark::State& bench) {
    HeadlessRun& run = headless();
    static uint32_t lookup[256];
    buildColourLookup(run.state.palette.data(), lookup);
    std::vector<uint32_t> pixels(frameBufferBytes);
    const uint8_t* frame = renderTickFrame(run, 100);
    for (auto _ : bench) {
        expandFrame(frame, lookup, pixels.data(), frameBufferBytes);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

void colourExpansionFloor(benchmark::State& bench) {
    std::vector<uint32_t> source(frameBufferBytes, 0x12345678u), pixels(frameBufferBytes);
    for (auto _ : bench) {
        std::memcpy(pixels.data(), source.data(), frameBufferBytes * 4);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
}

void stepTableBuild(benchmark::State& bench) {
    static std::array<int16_t, stepTableEntries> table;
    for (auto _ : bench) {
        buildStepTable(table.data());
        benchmark::ClobberMemory();
    }
}

void backgroundComposition(benchmark::State& bench) {
    static std::array<uint8_t, frameBufferBytes> background;
    Palette palette{};
    for (auto _ : bench) {
        composeBackground(background.data(), titlePictureBlock.data(), palette);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(renderFrameAlone)->Name("renderFrame");
BENCHMARK(renderFrameFloor)->Name("renderFrame/floor");
BENCHMARK(wholeFrame)->Name("wholeFrame");
BENCHMARK(wholeFrameFloor)->Name("wholeFrame/floor");
BENCHMARK(colourExpansion)->Name("colourExpansion");
BENCHMARK(colourExpansionFloor)->Name("colourExpansion/floor");
BENCHMARK(stepTableBuild)->Name("buildStepTable");
BENCHMARK(backgroundComposition)->Name("composeBackground");

// Prints the usual table, then each figure against its floor.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                cpuNanoseconds[run.benchmark_name()] =
                    run.GetAdjustedCPUTime() *
                    (run.time_unit == benchmark::kMicrosecond   ? 1e3
                     : run.time_unit == benchmark::kMillisecond ? 1e6
                                                                 : 1.0);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        struct Goal {
            const char* name;
            double limit;
        };
        std::printf("\n%-18s %12s %12s %8s %6s\n", "figure", "ns/frame", "floor ns", "ratio",
                    "goal");
        for (Goal goal : {Goal{"renderFrame", 2.0}, Goal{"wholeFrame", 2.0},
                          Goal{"colourExpansion", 1.5}}) {
            auto figure = cpuNanoseconds.find(goal.name);
            auto floor = cpuNanoseconds.find(std::string(goal.name) + "/floor");
            if (figure == cpuNanoseconds.end() || floor == cpuNanoseconds.end())
                continue;
            const double ratio = figure->second / floor->second;
            std::printf("%-18s %12.0f %12.0f %7.2fx %5.1fx %s\n", goal.name, figure->second,
                        floor->second, ratio, goal.limit, ratio <= goal.limit ? "met" : "MISSED");
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> cpuNanoseconds;
};

} // namespace
} // namespace copperstar

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    copperstar::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
