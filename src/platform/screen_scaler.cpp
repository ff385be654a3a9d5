#include "platform/screen_scaler.h"

#include <algorithm>
#include <cstring>

namespace copperstar {

namespace {

// The taps of an axis of `source` pixels shown on `output` pixels: the source is prescaled by
// the smallest whole factor that makes it at least as large as the output (on both axes, as a
// renderer's render target would be), and each output pixel centre then samples that linearly.
void buildTaps(std::vector<ScaleTap>& taps, int output, int source, int factor) {
    taps.resize(std::size_t(output));
    const int64_t prescaled = int64_t(source) * factor;
    for (int o = 0; o < output; ++o) {
        // Position of the centre in prescaled texels, minus half a texel, in 24.8.
        int64_t pos = (int64_t(2 * o + 1) * prescaled * 128) / output - 128;
        pos = std::max<int64_t>(pos, 0);
        const int64_t texel = pos >> 8;
        const int64_t next = std::min<int64_t>(texel + 1, prescaled - 1);
        const auto first = uint16_t(texel / factor);
        const bool boundary = next / factor != texel / factor;
        taps[std::size_t(o)] = {first, boundary ? uint8_t(pos & 255) : uint8_t(0)};
    }
}

uint32_t blend(uint32_t a, uint32_t b, uint32_t weight) {
    const uint32_t keep = 256 - weight;
    const uint32_t evenLanes = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8);
    const uint32_t oddLanes = ((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight;
    return (evenLanes & 0x00FF00FFu) | (oddLanes & 0xFF00FF00u);
}

} // namespace

void setScalerSize(ScreenScaler& scaler, int width, int height) {
    if (width == scaler.width && height == scaler.height)
        return;
    scaler.width = width;
    scaler.height = height;
    const int factor = std::max({(width + 319) / 320, (height + 199) / 200, 1});
    buildTaps(scaler.columns, width, 320, factor);
    buildTaps(scaler.rows, height, 200, factor);
}

PixelRect scaledArea(const ScreenScaler& scaler, PixelRect source) {
    // Output pixel o depends on source first and, when blended, first + 1.
    auto range = [](const std::vector<ScaleTap>& taps, int s0, int s1, int& o0, int& o1) {
        o0 = int(taps.size());
        o1 = 0;
        for (int o = 0; o < int(taps.size()); ++o) {
            const int last = taps[std::size_t(o)].first + (taps[std::size_t(o)].weight ? 1 : 0);
            if (last >= s0 && taps[std::size_t(o)].first < s1) {
                o0 = std::min(o0, o);
                o1 = o + 1;
            }
        }
        if (o1 <= o0)
            o0 = o1 = 0;
    };
    PixelRect area{};
    range(scaler.columns, source.x0, source.x1, area.x0, area.x1);
    range(scaler.rows, source.y0, source.y1, area.y0, area.y1);
    if (area.x0 == area.x1 || area.y0 == area.y1)
        return {0, 0, 0, 0};
    return area;
}

void scaleFrame(const ScreenScaler& scaler, const uint8_t* frame, const uint32_t* colours,
                PixelRect area, uint32_t* out, int pitch) {
    const int width = area.x1 - area.x0;
    for (int y = area.y0; y < area.y1; ++y) {
        uint32_t* row = out + std::ptrdiff_t(y - area.y0) * pitch;
        const ScaleTap rowTap = scaler.rows[std::size_t(y)];
        if (y > area.y0) {
            const ScaleTap above = scaler.rows[std::size_t(y - 1)];
            if (above.first == rowTap.first && above.weight == rowTap.weight) {
                std::memcpy(row, row - pitch, std::size_t(width) * 4);
                continue;
            }
        }
        const uint8_t* upper = frame + rowTap.first * 320;
        const uint8_t* lower = rowTap.weight != 0 ? upper + 320 : upper;
        for (int x = area.x0; x < area.x1; ++x) {
            const ScaleTap colTap = scaler.columns[std::size_t(x)];
            uint32_t top = colours[upper[colTap.first]];
            uint32_t bottom = colours[lower[colTap.first]];
            if (colTap.weight != 0) {
                top = blend(top, colours[upper[colTap.first + 1]], colTap.weight);
                bottom = blend(bottom, colours[lower[colTap.first + 1]], colTap.weight);
            }
            row[x - area.x0] = rowTap.weight != 0 ? blend(top, bottom, rowTap.weight) : top;
        }
    }
}

} // namespace copperstar
