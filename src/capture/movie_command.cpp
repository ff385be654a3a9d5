// copperstar-capture movie: the turning ring as a looping GIF or as raw RGB24 frames here; as
// a video or an animation through video_output.h.
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "commands.h"
#include "data/frame_buffer.h"
#include "images.h"
#include "progress.h"
#include "seam/machine_services.h"
#include "video_output.h"

namespace copperstar::capture {
namespace {

// The centiseconds from the first frame to tick offset t, to the nearest, at the timer's
// rate of timerInputHz / timerDivisorRun (about 70.0018) ticks a second.
uint64_t centisecondsAt(uint64_t t) {
    const uint64_t numerator = t * 100u * timerDivisorRun;
    return (2 * numerator + timerInputHz) / (2 * uint64_t(timerInputHz));
}

// The bytes a GIF of these frames takes at the least: its header, screen descriptor and
// colour table, the looping extension, per frame a graphics control extension (8 bytes), an
// image descriptor (10), the code size and the data's terminator (2), and the trailer.
constexpr uint64_t gifHeaderBytes = 6 + 7 + 768 + 19;
constexpr uint64_t gifFrameBytes = 8 + 10 + 2;

} // namespace

int runMovie(const Options& options) {
    if (isVideoFormat(options.format))
        return runVideoMovie(options);
    const uint32_t step = movieStep(options);
    const Enlargement enlargement{int(options.scale), options.aspect};
    const int width = enlargedWidth(screenWidth, enlargement);
    const int height = enlargedHeight(screenHeight, enlargement);
    const uint64_t frameCount = (uint64_t(options.ticks) + step - 1) / step;
    // Raw frames have a known length, a GIF at least its frames' headers: a movie that cannot
    // fit is refused before anything is written.
    OutputRequest request;
    request.exactSize = options.raw;
    request.leastBytes = options.raw ? frameCount * uint64_t(width) * uint64_t(height) * 3u
                                     : gifHeaderBytes + frameCount * gifFrameBytes + 1;
    OutputFile out;
    if (const int status = openOrReport(out, options.output, request); status != 0)
        return status;
    if (!options.raw && step == 1 && frameCount > 1)
        std::fprintf(stderr, "copperstar-capture: warning: with --step 1 most frames last "
                             "1/100 s, and browsers show such frames slower: the GIF plays at "
                             "about a quarter of its speed there (--step 2 plays right)\n");
    auto run = startOrReport();
    if (run == nullptr) {
        abandonOutput(out);
        return statusFailed;
    }
    const WidePalette palette = widenPalette(headlessPalette(*run).data());
    const Rgb24Table colours = rgb24Table(palette);

    GifEncoder gif;
    if (!options.raw)
        beginGif(gif, out, width, height, palette);

    Progress progress;
    progress.wanted = isatty(STDERR_FILENO) == 1;
    progress.total = frameCount;
    IndexedImage scaled;
    Rgb24Frames rawFrames;
    const bool scaledUp = enlarges(enlargement);
    uint64_t shownUntil = 0; // centiseconds covered by the frames so far
    for (uint64_t i = 0; i < frameCount && out.errorNumber == 0; ++i) {
        const uint64_t offset = i * step;
        const IndexedView frame{renderTickFrame(*run, uint32_t((options.from + offset) % 512)),
                                screenWidth, screenHeight};
        if (options.raw && scaledUp) {
            writeRgb24(out, frame, colours, enlargement, rawFrames);
        } else if (options.raw) {
            writeRgb24Frame(out, frame, colours, rawFrames);
        } else {
            // Each frame lasts until the next one's tick (the last one to the end), so that
            // the delays add up to the nearest centisecond of the time covered. Only a last
            // frame shorter than a step can come out under 2/100 s; it is held for 2.
            const uint64_t end = std::min<uint64_t>(offset + step, options.ticks);
            const uint64_t until = centisecondsAt(end);
            uint64_t delay = until - shownUntil;
            if (step > 1 && delay < 2)
                delay = 2;
            if (scaledUp)
                scaleImage(frame, enlargement, scaled);
            addGifFrame(gif, scaledUp ? scaled.view() : frame, uint16_t(delay));
            shownUntil = until;
        }
        progress.update(i + 1);
    }
    if (!options.raw)
        endGif(gif);
    progress.clear();
    return commitOrReport(out);
}

} // namespace copperstar::capture
