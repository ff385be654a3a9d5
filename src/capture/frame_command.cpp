// copperstar-capture frame: one frame as an indexed PNG.
#include "commands.h"
#include "images.h"
#include "seam/machine_services.h"

namespace copperstar::capture {

// The output is opened before the intro starts, so a name that cannot be written ends the command
// before anything is drawn.
int runFrame(const Options& options) {
    OutputFile out;
    if (const int status = openOrReport(out, options.output); status != 0)
        return status;
    auto run = startOrReport();
    if (run == nullptr) {
        // An output that was opened is either committed or abandoned; this path has no picture to
        // commit.
        abandonOutput(out);
        return statusFailed;
    }
    const uint8_t* frame = renderTickFrame(*run, options.tick);
    const WidePalette palette = widenPalette(headlessPalette(*run).data());
    writeIndexedPng(out, {frame, screenWidth, screenHeight}, palette,
                    {int(options.scale), options.aspect});
    return commitOrReport(out);
}

} // namespace copperstar::capture
