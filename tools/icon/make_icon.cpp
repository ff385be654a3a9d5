// copperstar-make-icon: the program's icon, drawn by the intro's own frame code. It crops a
// square of the display around the turning ring (the ring on its background, with the 4:3
// shape of the display) and writes it as PNG files of the given sizes (the picture layer's
// encoder) and as the C++ array of the window icon.
//
//   copperstar-make-icon OUT_DIR WINDOW_ICON.cpp WINDOW_ICON_SIZE SIZE...
//
// OUT_DIR/copperstar-SIZE.png for each SIZE (the ring on a clear field, RGBA); WINDOW_ICON.cpp
// defines windowIconPixels (the ring on its field, opaque).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/frame_buffer.h"
#include "machine/headless.h"
#include "picture/colour_expansion.h"
#include "picture/png_file.h"

namespace {

using namespace copperstar;

// A pixel of the original display was 1.2 times as tall as it was wide.
constexpr double pixelAspect = 1.2;

struct Crop {
    double left, top, width, height; // in picture pixels
};

struct IconFrame {
    std::vector<uint8_t> pixels; // 320x200 colour indices: the ring on the plain field
    std::vector<uint8_t> ring;   // 320x200: 1 where the ring is (opaque), 0 the field (clear)
    Crop crop;
};

// The frame of the full turn in which the ring covers the most pixels (it faces the viewer),
// with everything behind it but the field's own colour left out (no lettering or frame lines
// peeking in), and the square, as displayed, around the ring with a margin.
IconFrame ringFrame(HeadlessRun& run) {
    const uint8_t* background = headlessBackground(run);
    uint32_t bestTick = 0;
    std::size_t bestCount = 0;
    for (uint32_t tick = 0; tick < 512; ++tick) {
        const uint8_t* frame = renderTickFrame(run, tick);
        std::size_t count = 0;
        for (std::size_t i = 0; i < frameBufferBytes; ++i)
            count += frame[i] != background[i] ? 1 : 0;
        if (count > bestCount) {
            bestCount = count;
            bestTick = tick;
        }
    }
    const uint8_t* frame = renderTickFrame(run, bestTick);
    int left = screenWidth, right = -1, top = screenHeight, bottom = -1;
    std::array<std::size_t, 256> behind{};
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x) {
            const std::size_t i = std::size_t(y) * screenWidth + x;
            if (frame[i] == background[i]) {
                ++behind[background[i]];
                continue;
            }
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    // The field: the most common colour behind the ring, near it.
    std::array<std::size_t, 256> near{};
    for (int y = std::max(0, top - 4); y <= std::min(screenHeight - 1, bottom + 4); ++y)
        for (int x = std::max(0, left - 4); x <= std::min(screenWidth - 1, right + 4); ++x) {
            const std::size_t i = std::size_t(y) * screenWidth + x;
            if (frame[i] == background[i])
                ++near[background[i]];
        }
    const uint8_t field = uint8_t(std::max_element(near.begin(), near.end()) - near.begin());
    IconFrame icon{std::vector<uint8_t>(frame, frame + frameBufferBytes),
                   std::vector<uint8_t>(frameBufferBytes, 1),
                   {}};
    for (std::size_t i = 0; i < frameBufferBytes; ++i)
        if (frame[i] == background[i]) {
            icon.pixels[i] = field;
            icon.ring[i] = 0;
        }

    const double centreX = (left + right + 1) / 2.0;
    const double centreY = (top + bottom + 1) / 2.0;
    const double side = std::max(double(right + 1 - left), (bottom + 1 - top) * pixelAspect) * 1.1;
    icon.crop = {centreX - side / 2, centreY - side / pixelAspect / 2, side, side / pixelAspect};
    icon.crop.left = std::clamp(icon.crop.left, 0.0, screenWidth - icon.crop.width);
    icon.crop.top = std::clamp(icon.crop.top, 0.0, screenHeight - icon.crop.height);
    return icon;
}

// size x size RGBA pixels: each the mean of 4x4 samples of the crop, so that small sizes keep
// the ring's shape and large ones keep its pixels crisp. With clearField the field around the
// ring is clear (its samples count for the alpha, not for the colour: the Windows icon's ring
// stands on the desktop itself); without, it is the field's colour, opaque (the window icon).
std::vector<uint8_t> iconPixels(const IconFrame& icon, const uint32_t lookup[256], int size,
                                bool clearField) {
    const uint8_t* frame = icon.pixels.data();
    const Crop& crop = icon.crop;
    constexpr int samples = 4;
    std::vector<uint8_t> pixels(std::size_t(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint32_t sum[3] = {0, 0, 0};
            uint32_t opaque = 0;
            for (int sy = 0; sy < samples; ++sy)
                for (int sx = 0; sx < samples; ++sx) {
                    const int px = int(crop.left + (x + (sx + 0.5) / samples) * crop.width / size);
                    const int py = int(crop.top + (y + (sy + 0.5) / samples) * crop.height / size);
                    if (clearField && icon.ring[std::size_t(py) * screenWidth + px] == 0)
                        continue;
                    ++opaque;
                    const uint32_t colour = lookup[frame[py * screenWidth + px]];
                    sum[0] += (colour >> 16) & 0xFF;
                    sum[1] += (colour >> 8) & 0xFF;
                    sum[2] += colour & 0xFF;
                }
            uint8_t* out = &pixels[(std::size_t(y) * size + x) * 4];
            for (int c = 0; c < 3; ++c)
                out[c] = opaque == 0 ? 0 : uint8_t((sum[c] + opaque / 2) / opaque);
            out[3] = uint8_t((opaque * 255 + samples * samples / 2) / (samples * samples));
        }
    return pixels;
}

bool writePng(const std::string& path, const std::vector<uint8_t>& pixels, int size) {
    const std::vector<uint8_t> png = rgbaPng(pixels.data(), size, size);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    return std::fclose(file) == 0 && written;
}

bool writeArray(const std::string& path, const std::vector<uint8_t>& pixels, int size) {
    std::ofstream out(path);
    out << "// Generated by copperstar-make-icon: the window icon, " << size << "x" << size
        << " RGBA.\n#include \"desktop/window_icon.h\"\n\nnamespace copperstar {\n\n"
        << "static_assert(windowIconSize == " << size << ");\n"
        << "const uint8_t windowIconPixels[windowIconSize * windowIconSize * 4] = {\n";
    for (std::size_t i = 0; i < pixels.size(); ++i)
        out << (i % 16 == 0 ? "    " : "") << int(pixels[i]) << "," << (i % 16 == 15 ? "\n" : " ");
    out << "};\n\n} // namespace copperstar\n";
    out.close();
    return bool(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUT_DIR WINDOW_ICON.cpp WINDOW_ICON_SIZE SIZE...\n",
                     argv[0]);
        return 2;
    }
    std::unique_ptr<HeadlessRun> run = startHeadless();
    if (!run) {
        std::fprintf(stderr, "copperstar-make-icon: the built-in blocks could not be read\n");
        return 1;
    }
    const IconFrame icon = ringFrame(*run);
    uint32_t lookup[256];
    buildColourLookup(headlessPalette(*run).data(), lookup);

    const int windowSize = std::atoi(argv[3]);
    if (!writeArray(argv[2], iconPixels(icon, lookup, windowSize, false), windowSize)) {
        std::fprintf(stderr, "copperstar-make-icon: cannot write %s\n", argv[2]);
        return 1;
    }
    for (int i = 4; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const std::string path = std::string(argv[1]) + "/copperstar-" + argv[i] + ".png";
        if (size < 16 || size > 1024 ||
            !writePng(path, iconPixels(icon, lookup, size, true), size)) {
            std::fprintf(stderr, "copperstar-make-icon: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
