// Per-frame costs, each measured beside the floor it is compared with:
//   renderFrame      against one texel read and one byte store for each pixel the object
//                    writes (the same frames, the same texel addresses);
//   whole frame      (background restore + renderFrame) against that floor plus one copy of
//                    the 64,000-byte background;
//   colour expansion against one copy of the 256,000-byte expanded frame.
// A figure and its floor run in turns inside one benchmark, one whole turn of the 512 timer
// states each, and the fastest turn of each is kept: on a shared machine the slower turns
// measure the neighbours' work as much as ours, and taking both in turns keeps the load they
// see alike.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/blocks.h"
#include "data/tables.h"
#include "machine/headless.h"
#include "picture/colour_expansion.h"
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
    pipeline.matrix = buildRotationMatrix(
        snapshotFromAngles(uint16_t(tick % 512), uint16_t((2 * tick) % 512), 0));
    projectVertices(pipeline, builtInMesh());
    collectVisibleFaces(pipeline, builtInMesh());
    const RasterTarget target{frame, run.state.stepTable, map};
    drawInDepthOrder(
        pipeline, [&](const DrawFace& face) { drawTriangle(face, run.state.edgeTables, target); });
}

// Pixels of the object with the texel each one gets, as (frame offset, texel address) pairs,
// found by drawing with maps whose texels are their own address bytes. For each state:
//   written - every pixel the object writes: each byte store of the span filling, in drawing
//             order, overdrawn pixels and edges shared by two faces included (each face drawn
//             alone and read back);
//   shown   - for comparison, every pixel of the finished frame the object covers, once.
struct FloorPixels {
    std::vector<uint32_t> pixels; // frame offset in the low half, texel address in the high
};

struct Floors {
    std::vector<FloorPixels> shown, written;
};

void appendPixels(FloorPixels& out, uint8_t* mask, const uint8_t* low, const uint8_t* high,
                  int firstRow, int lastRow, int firstColumn, int lastColumn) {
    for (int y = firstRow; y <= lastRow; ++y)
        for (int x = firstColumn; x <= lastColumn; ++x) {
            const int i = y * screenWidth + x;
            if (mask[i] == 0)
                continue;
            out.pixels.push_back(uint32_t(i) | uint32_t(low[i] | (high[i] << 8)) << 16);
            mask[i] = 0;
        }
}

const Floors& floors() {
    static const Floors all = [] {
        HeadlessRun& run = headless();
        std::vector<uint8_t> lowMap(65536), highMap(65536), ones(65536, 1);
        for (uint32_t a = 0; a < 65536; ++a) {
            lowMap[a] = uint8_t(a);
            highMap[a] = uint8_t(a >> 8);
        }
        Floors out;
        out.shown.resize(turnTicks);
        out.written.resize(turnTicks);
        std::vector<uint8_t> low(frameBufferBytes), high(frameBufferBytes);
        std::vector<uint8_t> mask(frameBufferBytes, 0);
        for (uint32_t tick = 0; tick < turnTicks; ++tick) {
            drawWithMap(run, tick, lowMap.data(), low.data());
            drawWithMap(run, tick, highMap.data(), high.data());
            drawWithMap(run, tick, ones.data(), mask.data());
            appendPixels(out.shown[tick], mask.data(), low.data(), high.data(), 0, screenHeight - 1,
                         0, screenWidth - 1);

            // Face by face: a face writes only inside its corners' box (plus the rounding of
            // its edges), so only that box is read back and cleared.
            PipelineState& pipeline = run.state.pipeline;
            beginFrame(pipeline);
            pipeline.matrix = buildRotationMatrix(
                snapshotFromAngles(uint16_t(tick % 512), uint16_t((2 * tick) % 512), 0));
            projectVertices(pipeline, builtInMesh());
            collectVisibleFaces(pipeline, builtInMesh());
            drawInDepthOrder(pipeline, [&](const DrawFace& face) {
                const RasterTarget lowTarget{low.data(), run.state.stepTable, lowMap.data()};
                const RasterTarget highTarget{high.data(), run.state.stepTable, highMap.data()};
                const RasterTarget maskTarget{mask.data(), run.state.stepTable, ones.data()};
                drawTriangle(face, run.state.edgeTables, lowTarget);
                drawTriangle(face, run.state.edgeTables, highTarget);
                drawTriangle(face, run.state.edgeTables, maskTarget);
                int minX = face.corners[0].screenX, maxX = minX;
                int minY = face.corners[0].screenY, maxY = minY;
                for (const DrawCorner& c : face.corners) {
                    minX = std::min<int>(minX, c.screenX);
                    maxX = std::max<int>(maxX, c.screenX);
                    minY = std::min<int>(minY, c.screenY);
                    maxY = std::max<int>(maxY, c.screenY);
                }
                appendPixels(out.written[tick], mask.data(), low.data(), high.data(),
                             std::max(minY, 0), std::min(maxY, screenHeight - 1),
                             std::max(minX - 2, 0), std::min(maxX + 2, screenWidth - 1));
            });
            if (std::any_of(mask.begin(), mask.end(), [](uint8_t m) { return m != 0; })) {
                std::fprintf(stderr, "a face wrote outside its box\n");
                std::abort();
            }
        }
        return out;
    }();
    return all;
}

double meanPixels(const std::vector<FloorPixels>& frames) {
    double total = 0;
    for (const FloorPixels& f : frames)
        total += double(f.pixels.size());
    return total / double(frames.size());
}

// One texel read and one byte store per pixel; the list is read through locals so that the
// stores into the frame cannot make the compiler reload anything.
void copyTexels(const FloorPixels& list, uint8_t* frame) {
    const uint8_t* map = environmentMapBlock.data();
    const uint32_t* pixel = list.pixels.data();
    const uint32_t* end = pixel + list.pixels.size();
    for (; pixel != end; ++pixel)
        frame[*pixel & 0xFFFFu] = map[*pixel >> 16];
}

// The work of one frame of the turn, for the state after tick timer ticks.
void renderOne(uint32_t tick) {
    HeadlessRun& run = headless();
    setTick(run, tick);
    renderFrame(run.state, builtInMesh(), run.state.backBuffer);
}

void writtenFloor(uint32_t tick) {
    copyTexels(floors().written[tick], headless().state.backBuffer);
}

void shownFloor(uint32_t tick) {
    copyTexels(floors().shown[tick], headless().state.backBuffer);
}

void wholeOne(uint32_t tick) {
    HeadlessRun& run = headless();
    std::memcpy(run.state.backBuffer, run.state.backgroundBuffer, frameBufferBytes);
    renderOne(tick);
}

void wholeFloor(uint32_t tick) {
    HeadlessRun& run = headless();
    std::memcpy(run.state.backBuffer, run.state.backgroundBuffer, frameBufferBytes);
    writtenFloor(tick);
}

struct Expansion {
    uint32_t lookup[256];
    std::vector<uint32_t> pixels = std::vector<uint32_t>(frameBufferBytes);
    std::vector<uint32_t> source = std::vector<uint32_t>(frameBufferBytes, 0x12345678u);
    std::vector<uint8_t> frame;
};

Expansion& expansion() {
    static Expansion* e = [] {
        auto* made = new Expansion;
        HeadlessRun& run = headless();
        buildColourLookup(run.state.palette.data(), made->lookup);
        const uint8_t* frame = renderTickFrame(run, 100);
        made->frame.assign(frame, frame + frameBufferBytes);
        return made;
    }();
    return *e;
}

void expandOne(uint32_t) {
    Expansion& e = expansion();
    expandFrame(e.frame.data(), e.lookup, e.pixels.data(), frameBufferBytes);
    benchmark::DoNotOptimize(e.pixels.data());
}

void expansionFloor(uint32_t) {
    Expansion& e = expansion();
    std::memcpy(e.pixels.data(), e.source.data(), frameBufferBytes * 4);
    benchmark::DoNotOptimize(e.pixels.data());
}

// Nanoseconds per frame of one whole turn of work.
double timeTurn(void (*work)(uint32_t)) {
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t tick = 0; tick < turnTicks; ++tick) {
        work(tick);
        benchmark::ClobberMemory();
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / turnTicks;
}

// One iteration: a turn of the figure, then a turn of its floor. Reports the fastest turn of
// each (ns per frame) and their ratio as counters; the time column is the figure's mean.
void paired(benchmark::State& bench, void (*figure)(uint32_t), void (*floor)(uint32_t)) {
    figure(0); // the set-up (headless run, floor pixels) before the first timed turn
    floor(0);
    double bestFigure = 1e300, bestFloor = 1e300;
    for (auto _ : bench) {
        const double figureNs = timeTurn(figure);
        const double floorNs = timeTurn(floor);
        bestFigure = std::min(bestFigure, figureNs);
        bestFloor = std::min(bestFloor, floorNs);
        bench.SetIterationTime(figureNs * 1e-9);
    }
    bench.counters["best_ns"] = bestFigure;
    bench.counters["floor_ns"] = bestFloor;
    bench.counters["ratio"] = bestFigure / bestFloor;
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

constexpr int pairedTurns = 30;

BENCHMARK_CAPTURE(paired, renderFrame, renderOne, writtenFloor)
    ->UseManualTime()
    ->Iterations(pairedTurns)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paired, renderFrame_vs_shown_pixels, renderOne, shownFloor)
    ->UseManualTime()
    ->Iterations(pairedTurns)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paired, wholeFrame, wholeOne, wholeFloor)
    ->UseManualTime()
    ->Iterations(pairedTurns)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(paired, colourExpansion, expandOne, expansionFloor)
    ->UseManualTime()
    ->Iterations(pairedTurns)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(stepTableBuild)->Name("buildStepTable")->Unit(benchmark::kMicrosecond);
BENCHMARK(backgroundComposition)->Name("composeBackground")->Unit(benchmark::kMicrosecond);

// Collects the runs and prints, once all have run: each figure beside its floor, in the
// words of docs/PERFORMANCE.md, then the library's own table (held back until then).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {
        SetOutputStream(&details);
    }

    // The machine's description, without the library's debug-build warning, which on Debian
    // is about how the packaged library was built and says nothing about these figures.
    bool ReportContext(const Context& context) override {
        std::ostringstream basic;
        PrintBasicContext(&basic, context);
        std::istringstream lines(basic.str());
        for (std::string line; std::getline(lines, line);) {
            if (line.find("Library was built as DEBUG") != std::string::npos)
                line = "(Debian's libbenchmark is built without NDEBUG and warns that it is a "
                       "debug build: harmless, this program is a Release build)";
            GetErrorStream() << line << "\n";
        }
        GetErrorStream() << "Running every figure in turns with its floor; this takes about "
                            "a minute.\n"
                         << std::flush;
        name_field_width_ = context.name_field_width;
        printed_header_ = false;
        prev_counters_.clear();
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            // "paired/renderFrame/iterations:30/manual_time" names the figure "renderFrame".
            std::string name = run.benchmark_name();
            auto best = run.counters.find("best_ns");
            auto floor = run.counters.find("floor_ns");
            if (best == run.counters.end() || floor == run.counters.end()) {
                once.push_back(Once{name, run.GetAdjustedRealTime() * 1e6 /
                                              benchmark::GetTimeUnitMultiplier(run.time_unit)});
                continue;
            }
            name = name.substr(name.find('/') + 1);
            name = name.substr(0, name.find('/'));
            figures.push_back(Figure{name, best->second, floor->second});
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        struct Wording {
            const char* name;
            const char* words;
            double goal; // 0: for comparison only
        };
        const Wording wordings[] = {
            {"renderFrame", "renderFrame", 2.5},
            {"renderFrame_vs_shown_pixels", "renderFrame, against the shown pixels only", 0},
            {"wholeFrame", "whole frame", 2.0},
            {"colourExpansion", "colour expansion", 1.5},
        };
        std::printf("\nEach figure beside its floor, per frame: the fastest of %d turns of the 512 "
                    "timer states.\n\n",
                    pairedTurns);
        std::printf("%-44s %10s %10s %8s %6s\n", "figure", "per frame", "floor", "ratio", "goal");
        for (const Figure& f : figures) {
            const Wording* wording = nullptr;
            for (const Wording& w : wordings)
                if (f.name == w.name)
                    wording = &w;
            const char* words = wording ? wording->words : f.name.c_str();
            const double ratio = f.ns / f.floorNs;
            std::printf("%-44s %7.1f us %7.1f us %7.2fx", words, f.ns * 1e-3, f.floorNs * 1e-3,
                        ratio);
            if (wording && wording->goal > 0)
                std::printf(" %5.1fx %s\n", wording->goal,
                            ratio <= wording->goal ? "met" : "missed");
            else
                std::printf("      -\n");
        }
        for (const Once& o : once)
            std::printf("%-44s %7.1f us\n", (o.name + " (once)").c_str(), o.us);
        std::printf("\npixels per frame (mean over the 512 states): %.0f written, %.0f shown\n",
                    meanPixels(floors().written), meanPixels(floors().shown));
        std::printf("\nGoogle Benchmark's own table (time: the mean turn; best_ns, floor_ns: the "
                    "fastest turns):\n%s",
                    details.str().c_str());
        std::fflush(stdout);
    }

  private:
    struct Figure {
        std::string name;
        double ns, floorNs;
    };
    struct Once {
        std::string name;
        double us;
    };
    std::vector<Figure> figures;
    std::vector<Once> once;
    std::ostringstream details;
};

// Colour codes as --benchmark_color says (true, false or auto, the default): with auto only
// when standard output is a terminal.
benchmark::ConsoleReporter::OutputOptions outputOptions(int argc, char** argv) {
    std::string colour = "auto";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_color=", 18) == 0)
            colour = argv[i] + 18;
    bool on = false;
    if (colour == "true" || colour == "yes" || colour == "1")
        on = true;
    else if (colour == "auto") {
        const char* term = std::getenv("TERM");
        on = isatty(STDOUT_FILENO) && term && std::strcmp(term, "dumb") != 0;
    }
    return on ? benchmark::ConsoleReporter::OO_ColorTabular
              : benchmark::ConsoleReporter::OO_Tabular;
}

} // namespace
} // namespace copperstar

int main(int argc, char** argv) {
    const auto options = copperstar::outputOptions(argc, argv);
    benchmark::Initialize(&argc, argv);
    copperstar::RatioReporter reporter(options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
