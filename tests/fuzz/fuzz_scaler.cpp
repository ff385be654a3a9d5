// The desktop's screen scaler at any output size and with any changed rows. Input layout:
//   bytes 0-1  output width − 1, bytes 2-3 output height − 1 (little-endian, mod 32767)
//   byte 4     bit 0: blend (the sharp picture) or not (nearest and integer)
//   byte 5     the colour table's seed
//   then       the frame's bytes, repeated over all 64,000 (a frame of zeros if none), up to
//              the first 0xFF byte; after it, changes of 4 bytes each: row (mod 200),
//              first column (mod 320), length (1-320), and the byte xored in; every change
//              whose row is odd also goes into the changed rows as an extra run wider than
//              what changed, as a row holding more runs than it keeps does.
// Checked for every size: the taps stay inside the source and run forward. Where the output
// has at most 2^18 pixels it is drawn whole into a buffer with guard pixels around it (guard
// rows above and below, guard columns on each side), then only the changed rows of the changed
// frame are drawn over it: the result must be the whole changed frame drawn afresh, every changed
// pixel inside the returned bands, and no guard pixel touched. Larger outputs are drawn in a window
// of rows and columns and checked pixel by pixel against the taps.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "picture/screen_scaler.h"

namespace {

using copperstar::ChangedRow;
using copperstar::PixelRect;
using copperstar::ScaleTap;
using copperstar::ScreenScaler;

constexpr uint32_t guard = 0xA5C3E7F1u;
constexpr int guardColumns = 4;
constexpr int guardRows = 2;
constexpr int64_t maxDrawnPixels = int64_t(1) << 18;

void fail(const char* what, int width, int height) {
    std::fprintf(stderr, "scaler fuzz: %s (output %dx%d)\n", what, width, height);
    std::abort();
}

uint32_t blend(uint32_t a, uint32_t b, uint32_t weight) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t x = (a >> shift) & 255;
        const uint32_t y = (b >> shift) & 255;
        out |= ((x * (256 - weight) + y * weight) >> 8) << shift;
    }
    return out;
}

// The output pixel (x, y) by its taps alone.
uint32_t expectedPixel(const ScreenScaler& s, const uint8_t* frame, const uint32_t* colours, int x,
                       int y) {
    const ScaleTap c = s.columns[std::size_t(x)];
    const ScaleTap r = s.rows[std::size_t(y)];
    auto rowColour = [&](int row) {
        const uint8_t* p = frame + row * 320;
        const uint32_t left = colours[p[c.first]];
        return c.weight == 0 ? left : blend(left, colours[p[c.first + 1]], c.weight);
    };
    const uint32_t upper = rowColour(r.first);
    return r.weight == 0 ? upper : blend(upper, rowColour(r.first + 1), r.weight);
}

void checkTaps(const std::vector<ScaleTap>& taps, int output, int source, int width, int height) {
    if (int(taps.size()) != output)
        fail("a tap list of the wrong length", width, height);
    int last = 0;
    for (const ScaleTap t : taps) {
        if (t.first >= source || (t.weight != 0 && t.first + 1 >= source) || t.first < last)
            fail("a tap outside the source or running back", width, height);
        last = t.first;
    }
}

// Draws the whole output into a guarded buffer; returns the buffer (rows pitch apart).
std::vector<uint32_t> drawWhole(ScreenScaler& s, const uint8_t* frame, const uint32_t* colours,
                                int pitch) {
    std::vector<uint32_t> buffer(std::size_t(pitch) * std::size_t(s.height + 2 * guardRows), guard);
    uint32_t* origin = buffer.data() + std::ptrdiff_t(guardRows) * pitch + guardColumns;
    copperstar::scaleFrame(s, frame, colours, {0, 0, s.width, s.height}, origin, pitch);
    return buffer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto byte = [&](std::size_t i) { return i < size ? data[i] : uint8_t(0); };
    const int width = 1 + (byte(0) | byte(1) << 8) % 32767;
    const int height = 1 + (byte(2) | byte(3) << 8) % 32767;
    const bool blend = (byte(4) & 1) != 0;

    std::array<uint32_t, 256> colours{};
    uint32_t seed = 0x9E3779B9u * (byte(5) + 1u);
    for (uint32_t& c : colours) {
        seed = seed * 1664525u + 1013904223u;
        c = seed;
    }
    std::size_t at = std::min<std::size_t>(6, size);
    std::size_t frameEnd = at;
    while (frameEnd < size && data[frameEnd] != 0xFF)
        ++frameEnd;
    std::vector<uint8_t> before(64000, 0);
    if (frameEnd > at)
        for (std::size_t i = 0; i < before.size(); ++i)
            before[i] = data[at + i % (frameEnd - at)];
    std::vector<uint8_t> after = before;
    std::array<ChangedRow, 200> changed{};
    std::vector<std::array<int, 3>> extras;
    for (std::size_t i = frameEnd + 1; i + 4 <= size; i += 4) {
        const int row = data[i] % 200;
        const int x0 = data[i + 1] * 320 / 256;
        const int length = 1 + data[i + 2] * 320 / 256;
        const int x1 = std::min(x0 + length, 320);
        for (int x = x0; x < x1; ++x)
            after[std::size_t(row) * 320 + std::size_t(x)] ^= data[i + 3] | 1;
        if (row % 2 == 1)
            extras.push_back({row, std::max(0, x0 - 3), std::min(320, x1 + 5)});
    }
    for (int y = 0; y < 200; ++y)
        copperstar::findChanges(after.data() + y * 320, before.data() + y * 320,
                                changed[std::size_t(y)]);
    for (const auto& e : extras)
        copperstar::noteChange(changed[std::size_t(e[0])], e[1], e[2]);

    ScreenScaler scaler;
    copperstar::setScalerSize(scaler, width, height, blend);
    checkTaps(scaler.columns, width, 320, width, height);
    checkTaps(scaler.rows, height, 200, width, height);

    if (int64_t(width) * height > maxDrawnPixels) {
        // A window of at most 256 x 256 output pixels, placed by the input.
        const int x0 = int(int64_t(byte(5)) * std::max(width - 256, 0) / 255);
        const int y0 = int(int64_t(byte(4) >> 1) * std::max(height - 256, 0) / 127);
        const PixelRect area{x0, y0, std::min(x0 + 256, width), std::min(y0 + 256, height)};
        const int w = area.x1 - area.x0;
        const int pitch = w + 2 * guardColumns;
        std::vector<uint32_t> buffer(std::size_t(pitch) * std::size_t(area.y1 - area.y0 + 2),
                                     guard);
        copperstar::scaleFrame(scaler, after.data(), colours.data(), area,
                               buffer.data() + pitch + guardColumns, pitch);
        for (int y = 0; y < area.y1 - area.y0 + 2; ++y)
            for (int x = 0; x < pitch; ++x) {
                const uint32_t got = buffer[std::size_t(y) * pitch + std::size_t(x)];
                const bool inside =
                    y >= 1 && y <= area.y1 - area.y0 && x >= guardColumns && x < guardColumns + w;
                if (!inside && got != guard)
                    fail("a guard pixel written around a window of the output", width, height);
                if (inside && got != expectedPixel(scaler, after.data(), colours.data(),
                                                   area.x0 + x - guardColumns, area.y0 + y - 1))
                    fail("a pixel that is not its taps' blend", width, height);
            }
        return 0;
    }

    const int pitch = width + 2 * guardColumns;
    std::vector<uint32_t> drawn = drawWhole(scaler, before.data(), colours.data(), pitch);
    const std::vector<uint32_t> old = drawn;
    const std::vector<uint32_t> fresh = drawWhole(scaler, after.data(), colours.data(), pitch);
    std::array<PixelRect, 48> bands{};
    const int n = copperstar::scaleChangedRows(scaler, after.data(), colours.data(), changed.data(),
                                               drawn.data() + std::ptrdiff_t(guardRows) * pitch +
                                                   guardColumns,
                                               pitch, bands.data(), int(bands.size()));
    if (n < 0 || n > int(bands.size()))
        fail("a band count out of range", width, height);
    for (int i = 0; i < n; ++i) {
        const PixelRect& b = bands[std::size_t(i)];
        if (b.x0 < 0 || b.x0 >= b.x1 || b.x1 > width || b.y0 < 0 || b.y0 >= b.y1 || b.y1 > height ||
            (i > 0 && b.y0 < bands[std::size_t(i - 1)].y1))
            fail("a band outside the output or out of order", width, height);
    }
    if (drawn != fresh)
        fail("the changed rows do not make the new picture (or a guard was written)", width,
             height);
    // The bands are whole rows, in order and apart: at most one holds a given row.
    int k = 0;
    for (int y = 0; y < height; ++y) {
        while (k < n && bands[std::size_t(k)].y1 <= y)
            ++k;
        const bool rowInBand = k < n && bands[std::size_t(k)].y0 <= y;
        const uint32_t* a = fresh.data() + std::size_t(y + guardRows) * pitch + guardColumns;
        const uint32_t* b = old.data() + std::size_t(y + guardRows) * pitch + guardColumns;
        for (int x = 0; x < width; ++x)
            if (a[x] != b[x] &&
                !(rowInBand && x >= bands[std::size_t(k)].x0 && x < bands[std::size_t(k)].x1))
                fail("a changed pixel outside the bands", width, height);
    }
    return 0;
}
