// The software screen scaler of the windowed hosts: the taps of both axes, then the frame drawn
// through them, whole or only where it changed.
#include "picture/screen_scaler.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace copperstar {

namespace {

constexpr int sourceWidth = 320;
constexpr int sourceHeight = 200;

// The taps of an axis of `source` pixels shown on `output` pixels: the source is prescaled by
// the smallest whole factor that makes it at least as large as the output (on both axes, as a
// renderer's render target would be), and each output pixel centre then samples that linearly.
void buildTaps(std::vector<ScaleTap>& taps, int output, int source, int factor, bool blend) {
    taps.resize(std::size_t(output));
    if (!blend) {
        // The source pixel under each output pixel's centre.
        for (int o = 0; o < output; ++o)
            taps[std::size_t(o)] = {uint16_t(nearestSource(o, source, output)), uint8_t(0)};
        return;
    }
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

int lastSource(ScaleTap tap) {
    return tap.first + (tap.weight != 0 ? 1 : 0);
}

// Both tap lists run forward (first and first + blend never decrease), so the output pixels
// that use a source range s0 <= s < s1 are from[s0] <= o < to[s1]: from[s] is the first output
// whose last source pixel is s or later, to[s] the first whose first source pixel is.
void buildRanges(const std::vector<ScaleTap>& taps, int source, uint16_t* from, uint16_t* to) {
    const int output = int(taps.size());
    int o = 0;
    for (int s = 0; s <= source; ++s) {
        while (o < output && lastSource(taps[std::size_t(o)]) < s)
            ++o;
        from[s] = uint16_t(o);
    }
    o = 0;
    for (int s = 0; s <= source; ++s) {
        while (o < output && taps[std::size_t(o)].first < s)
            ++o;
        to[s] = uint16_t(o);
    }
}

uint32_t blend(uint32_t a, uint32_t b, uint32_t weight) {
    const uint32_t keep = 256 - weight;
    const uint32_t evenLanes = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8);
    const uint32_t oddLanes = ((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight;
    return (evenLanes & 0x00FF00FFu) | (oddLanes & 0xFF00FF00u);
}

void copyPixels(uint32_t* dst, const uint32_t* src, int n) {
    std::memcpy(dst, src, std::size_t(n) * 4);
}

void blendPixels(uint32_t* dst, const uint32_t* a, const uint32_t* b, int n, uint32_t weight) {
    int i = 0;
#if defined(__SSE2__)
    // Per channel (a·(256 − weight) + b·weight) >> 8, in 16-bit lanes (at most 255·256).
    const __m128i keep = _mm_set1_epi16(int16_t(256 - weight));
    const __m128i take = _mm_set1_epi16(int16_t(weight));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i lo =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), keep),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), take)),
                           8);
        const __m128i hi =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), keep),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), take)),
                           8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i)
        dst[i] = blend(a[i], b[i], weight);
}

bool isEmpty(RowSpan s) {
    return s.x1 <= s.x0;
}

RowSpan bound(RowSpan a, RowSpan b) {
    if (isEmpty(a))
        return b;
    if (isEmpty(b))
        return a;
    return {std::min(a.x0, b.x0), std::max(a.x1, b.x1)};
}

// Source row `row` widened over the output columns o0 <= o < o1, unless its line already
// holds them.
const uint32_t* widenedRow(ScreenScaler& scaler, const uint8_t* frame, const uint32_t* colours,
                           int row, int o0, int o1) {
    const int slot = row & 1;
    uint32_t* line = scaler.lines[slot].data();
    if (scaler.lineRow[slot] == row && scaler.lineFrom[slot] <= o0 && scaler.lineTo[slot] >= o1)
        return line;
    scaler.lineRow[slot] = row;
    scaler.lineFrom[slot] = o0;
    scaler.lineTo[slot] = o1;
    const ScaleTap* taps = scaler.columns.data();
    const int s0 = taps[o0].first;
    const int s1 = std::min(lastSource(taps[o1 - 1]) + 1, sourceWidth);
    const uint8_t* source = frame + row * sourceWidth;
    uint32_t* rowColours = scaler.rowColours.data();
    for (int s = s0; s < s1; ++s)
        rowColours[s] = colours[source[s]];
    // Every column first takes its source pixel; the boundary columns are then blended.
    for (int o = o0; o < o1; ++o)
        line[o] = rowColours[taps[o].first];
    const auto& blends = scaler.blendColumns;
    for (auto it = std::lower_bound(blends.begin(), blends.end(), uint16_t(o0));
         it != blends.end() && *it < o1; ++it) {
        const ScaleTap tap = taps[*it];
        line[*it] = blend(rowColours[tap.first], rowColours[tap.first + 1], tap.weight);
    }
    return line;
}

// Output row y over the columns o0 <= o < o1 into dst (its column o0), from the widened source
// rows, each of which is made over lineFrom <= o < lineTo (a range that holds o0..o1) when it
// is not at hand.
void drawRow(ScreenScaler& scaler, const uint8_t* frame, const uint32_t* colours, int y, int o0,
             int o1, const int* lineFrom, const int* lineTo, uint32_t* dst) {
    const ScaleTap tap = scaler.rows[std::size_t(y)];
    const int r0 = tap.first;
    const uint32_t* upper = widenedRow(scaler, frame, colours, r0, lineFrom[0], lineTo[0]) + o0;
    const int n = o1 - o0;
    if (tap.weight == 0) {
        copyPixels(dst, upper, n);
        return;
    }
    const uint32_t* lower = widenedRow(scaler, frame, colours, r0 + 1, lineFrom[1], lineTo[1]) + o0;
    blendPixels(dst, upper, lower, n, tap.weight);
}

void forgetLines(ScreenScaler& scaler) {
    scaler.lineRow[0] = scaler.lineRow[1] = -1;
}

} // namespace

int nearestStart(int s, int source, int output) {
    // Output pixel o shows floor((2o + 1) * source / (2 * output)): the first o whose centre is
    // at s or beyond is ceil((2 * output * s - source) / (2 * source)).
    const int64_t numerator = 2 * int64_t(output) * s - source;
    if (numerator <= 0)
        return 0;
    return int((numerator + 2 * int64_t(source) - 1) / (2 * int64_t(source)));
}

int nearestSource(int o, int source, int output) {
    return int((2 * int64_t(o) + 1) * source / (2 * int64_t(output)));
}

int enlargedWidth(int width, Enlargement enlargement) {
    return width * enlargement.scale;
}

int enlargedHeight(int height, Enlargement enlargement) {
    return enlargement.aspect ? height * enlargement.scale * 6 / 5 : height * enlargement.scale;
}

bool enlarges(Enlargement enlargement) {
    return enlargement.scale != 1 || enlargement.aspect;
}

int enlargedRows(int row, int height, Enlargement enlargement) {
    const int output = enlargedHeight(height, enlargement);
    return nearestStart(row + 1, height, output) - nearestStart(row, height, output);
}

namespace {

// Every pixel repeated K times, each as one store of K copies.
template <int K> void repeatEach(const uint8_t* from, int width, uint8_t* to) {
    for (int x = 0; x < width; ++x, to += K) {
        const uint64_t copies = from[x] * 0x0101010101010101u;
        std::memcpy(to, &copies, K);
    }
}

} // namespace

void enlargeRow(const uint8_t* from, int width, int scale, uint8_t* to) {
    switch (scale) {
    case 1:
        std::memcpy(to, from, std::size_t(width));
        return;
    case 2:
        return repeatEach<2>(from, width, to);
    case 3:
        return repeatEach<3>(from, width, to);
    case 4:
        return repeatEach<4>(from, width, to);
    case 5:
        return repeatEach<5>(from, width, to);
    case 6:
        return repeatEach<6>(from, width, to);
    case 7:
        return repeatEach<7>(from, width, to);
    case 8:
        return repeatEach<8>(from, width, to);
    default:
        for (int x = 0; x < width; ++x, to += scale)
            std::memset(to, from[x], std::size_t(scale));
    }
}

void enlargePicture(const uint8_t* from, int width, int height, Enlargement enlargement,
                    uint8_t* to) {
    const int outWidth = enlargedWidth(width, enlargement);
    for (int row = 0; row < height; ++row) {
        const int repeats = enlargedRows(row, height, enlargement);
        enlargeRow(from + std::size_t(row) * std::size_t(width), width, enlargement.scale, to);
        for (int k = 1; k < repeats; ++k)
            std::memcpy(to + std::size_t(k) * std::size_t(outWidth), to, std::size_t(outWidth));
        to += std::size_t(repeats) * std::size_t(outWidth);
    }
}

IntegerFactors integerFactors(int outputWidth, int outputHeight, bool squarePixels) {
    const int maxAcross = std::max(outputWidth / 320, 1);
    const int maxDown = std::max(outputHeight / 200, 1);
    if (squarePixels) {
        const int k = std::min(maxAcross, maxDown);
        return {k, k};
    }
    // down / across = 1.2 is the 4:3 shape (200·down / 320·across = 3/4). For each height,
    // tallest first, the width nearest to that shape; the first that fits is taken. The
    // shapes are compared by ratio, in integers: a/b is nearer 6/5 than c/d when
    // max(5a, 6b) / min(5a, 6b) < max(5c, 6d) / min(5c, 6d).
    auto fartherThan = [](int64_t a, int64_t b, int64_t c, int64_t d) {
        const int64_t p = std::max(5 * a, 6 * b);
        const int64_t q = std::min(5 * a, 6 * b);
        const int64_t r = std::max(5 * c, 6 * d);
        const int64_t s = std::min(5 * c, 6 * d);
        return p * s > r * q;
    };
    for (int down = maxDown; down >= 1; --down) {
        const int lower = std::max(down * 5 / 6, 1);
        const int upper = lower + 1;
        const int across = fartherThan(down, lower, down, upper) ? upper : lower;
        if (across <= maxAcross)
            return {across, down};
    }
    return {1, 1};
}

PixelRect pictureArea(int outputWidth, int outputHeight, bool squarePixels, bool integerScaling) {
    int w = outputWidth;
    int h = outputHeight;
    if (integerScaling && outputWidth >= 320 && outputHeight >= 200) {
        const IntegerFactors k = integerFactors(outputWidth, outputHeight, squarePixels);
        w = 320 * k.across;
        h = 200 * k.down;
    } else {
        const int across = squarePixels ? 16 : 4;
        const int down = squarePixels ? 10 : 3;
        if (int64_t(outputWidth) * down >= int64_t(outputHeight) * across)
            w = outputHeight * across / down;
        else
            h = outputWidth * down / across;
    }
    const int x0 = (outputWidth - w) / 2;
    const int y0 = (outputHeight - h) / 2;
    return {x0, y0, x0 + w, y0 + h};
}

void setScalerSize(ScreenScaler& scaler, int width, int height, bool blend) {
    if (width == scaler.width && height == scaler.height && blend == scaler.blend)
        return;
    scaler.width = width;
    scaler.height = height;
    scaler.blend = blend;
    const int factor = std::max({(width + 319) / 320, (height + 199) / 200, 1});
    buildTaps(scaler.columns, width, sourceWidth, factor, blend);
    buildTaps(scaler.rows, height, sourceHeight, factor, blend);
    scaler.blendColumns.clear();
    for (int o = 0; o < width; ++o)
        if (scaler.columns[std::size_t(o)].weight != 0)
            scaler.blendColumns.push_back(uint16_t(o));
    buildRanges(scaler.columns, sourceWidth, scaler.columnsFrom.data(), scaler.columnsTo.data());
    buildRanges(scaler.rows, sourceHeight, scaler.rowsFrom.data(), scaler.rowsTo.data());
    for (auto& line : scaler.lines)
        line.assign(std::size_t(std::max(width, 1)), 0);
    forgetLines(scaler);
}

void scaleFrame(ScreenScaler& scaler, const uint8_t* frame, const uint32_t* colours, PixelRect area,
                uint32_t* out, int pitch) {
    if (area.x1 <= area.x0 || area.y1 <= area.y0)
        return;
    forgetLines(scaler);
    const int from[2] = {area.x0, area.x0};
    const int to[2] = {area.x1, area.x1};
    for (int y = area.y0; y < area.y1; ++y)
        drawRow(scaler, frame, colours, y, area.x0, area.x1, from, to,
                out + std::ptrdiff_t(y - area.y0) * pitch);
    forgetLines(scaler);
}

void noteChange(ChangedRow& row, int x0, int x1) {
    if (x1 <= x0)
        return;
    RowSpan add{int16_t(x0), int16_t(x1)};
    // The runs that end before the new one (with room to spare) stay, as do those that begin
    // after it; every run in between is taken into it.
    int first = 0;
    while (first < row.count && row.runs[std::size_t(first)].x1 + runMergeGap <= add.x0)
        ++first;
    int last = first;
    while (last < row.count && row.runs[std::size_t(last)].x0 < add.x1 + runMergeGap) {
        add = bound(add, row.runs[std::size_t(last)]);
        ++last;
    }
    const int taken = last - first;
    if (taken == 0 && row.count == maxRowRuns) {
        // No room for one more: it joins the run with the smallest gap to it.
        const int left = first - 1;
        const int right = first;
        const int leftGap = left >= 0 ? add.x0 - row.runs[std::size_t(left)].x1 : INT_MAX;
        const int rightGap = right < row.count ? row.runs[std::size_t(right)].x0 - add.x1 : INT_MAX;
        RowSpan& near = row.runs[std::size_t(leftGap <= rightGap ? left : right)];
        near = bound(near, add);
        return;
    }
    // Replace runs first..last-1 by the one merged run.
    const int shift = 1 - taken;
    if (shift > 0)
        for (int i = row.count - 1; i >= last; --i)
            row.runs[std::size_t(i + shift)] = row.runs[std::size_t(i)];
    else if (shift < 0)
        for (int i = last; i < row.count; ++i)
            row.runs[std::size_t(i + shift)] = row.runs[std::size_t(i)];
    row.runs[std::size_t(first)] = add;
    row.count += shift;
}

namespace {

// The columns x0 <= x < x1 of a group of eight (or fewer, at the end of a row) that hold the
// first and the last difference; diff is the group of now xor the group of was, loaded as
// memory holds it, and is not 0.
void narrowGroup(uint64_t diff, const uint8_t* now, const uint8_t* was, int x, int n, int& x0,
                 int& x1) {
    if constexpr (std::endian::native == std::endian::little) {
        x0 = x + std::countr_zero(diff) / 8;
        x1 = x + 8 - std::countl_zero(diff) / 8;
    } else {
        x0 = x;
        while (now[x0] == was[x0])
            ++x0;
        x1 = x + n;
        while (now[x1 - 1] == was[x1 - 1])
            --x1;
    }
}

} // namespace

void findChanges(const uint8_t* now, const uint8_t* was, ChangedRow& row, int width) {
    // Eight columns at a time; a changed group is narrowed to its first and last changed byte.
    int runStart = -1;
    int runEnd = 0;
    for (int x = 0; x < width; x += 8) {
        const int n = std::min(8, width - x);
        uint64_t a = 0;
        uint64_t b = 0;
        if (n == 8) {
            std::memcpy(&a, now + x, 8);
            std::memcpy(&b, was + x, 8);
        } else {
            std::memcpy(&a, now + x, std::size_t(n));
            std::memcpy(&b, was + x, std::size_t(n));
        }
        if (a == b)
            continue;
        int x0;
        int x1;
        narrowGroup(a ^ b, now, was, x, n, x0, x1);
        if (runStart >= 0 && x0 - runEnd < runMergeGap) {
            runEnd = x1;
            continue;
        }
        if (runStart >= 0)
            noteChange(row, runStart, runEnd);
        runStart = x0;
        runEnd = x1;
    }
    if (runStart >= 0)
        noteChange(row, runStart, runEnd);
}

void takeFrame(const uint8_t* frame, uint8_t* videoMemory, ChangedRow* changed, int width,
               int height) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* now = frame + std::size_t(y) * std::size_t(width);
        uint8_t* was = videoMemory + std::size_t(y) * std::size_t(width);
        if (std::memcmp(now, was, std::size_t(width)) == 0)
            continue;
        ChangedRow& row = changed[y];
        findChanges(now, was, row, width);
        for (int i = 0; i < row.count; ++i) {
            const RowSpan run = row.runs[std::size_t(i)];
            std::memcpy(was + run.x0, now + run.x0, std::size_t(run.x1 - run.x0));
        }
    }
}

PixelRect changedArea(const ChangedRow* changed, int height) {
    PixelRect area{INT_MAX, INT_MAX, 0, 0};
    for (int y = 0; y < height; ++y) {
        const ChangedRow& row = changed[y];
        if (row.count == 0)
            continue;
        area.x0 = std::min(area.x0, int(row.runs[0].x0));
        area.x1 = std::max(area.x1, int(row.runs[std::size_t(row.count - 1)].x1));
        area.y0 = std::min(area.y0, y);
        area.y1 = y + 1;
    }
    return area.y1 == 0 ? PixelRect{0, 0, 0, 0} : area;
}

int scaleChangedRows(ScreenScaler& scaler, const uint8_t* frame, const uint32_t* colours,
                     const ChangedRow* changed, uint32_t* out, int pitch, PixelRect* bands,
                     int maxBands) {
    if (scaler.width <= 0 || scaler.height <= 0 || maxBands <= 0)
        return 0;
    forgetLines(scaler);
    auto outputColumns = [&](RowSpan s, int& o0, int& o1) {
        o0 = scaler.columnsFrom[std::size_t(std::clamp<int>(s.x0, 0, sourceWidth))];
        o1 = scaler.columnsTo[std::size_t(std::clamp<int>(s.x1, 0, sourceWidth))];
    };
    auto extent = [&](int row) {
        const ChangedRow& c = changed[row];
        return c.count > 0 ? RowSpan{c.runs[0].x0, c.runs[std::size_t(c.count - 1)].x1}
                           : RowSpan{0, 0};
    };
    // The columns a source row's line is widened over: all that its own change and its
    // neighbours' need, so that each row is widened once.
    auto lineSpan = [&](int row) {
        RowSpan s = extent(row);
        if (row > 0)
            s = bound(s, extent(row - 1));
        if (row + 1 < sourceHeight)
            s = bound(s, extent(row + 1));
        return s;
    };
    const int bandHeight = std::max(1, (scaler.height + maxBands - 1) / maxBands);
    int count = 0;
    int lastBand = -1;
    for (int y = 0; y < scaler.height; ++y) {
        const ScaleTap tap = scaler.rows[std::size_t(y)];
        const int r0 = tap.first;
        const int r1 = lastSource(tap);
        const ChangedRow& upper = changed[r0];
        static const ChangedRow unchanged{};
        const ChangedRow& lower = r1 != r0 ? changed[r1] : unchanged;
        if (upper.count == 0 && lower.count == 0)
            continue;
        int from[2];
        int to[2];
        outputColumns(lineSpan(r0), from[0], to[0]);
        outputColumns(lineSpan(r1), from[1], to[1]);
        // The runs of both source rows in order from the left, their output columns drawn
        // once each.
        int i = 0;
        int j = 0;
        int drawFrom = 0;
        int drawTo = 0; // the output columns gathered but not drawn yet
        int rowFrom = scaler.width;
        int rowTo = 0;
        while (i < upper.count || j < lower.count) {
            const bool takeUpper =
                j >= lower.count ||
                (i < upper.count && upper.runs[std::size_t(i)].x0 <= lower.runs[std::size_t(j)].x0);
            const RowSpan run =
                takeUpper ? upper.runs[std::size_t(i++)] : lower.runs[std::size_t(j++)];
            int o0;
            int o1;
            outputColumns(run, o0, o1);
            if (o1 <= o0)
                continue;
            rowFrom = std::min(rowFrom, o0);
            rowTo = std::max(rowTo, o1);
            if (drawTo > drawFrom && o0 <= drawTo) {
                drawTo = std::max(drawTo, o1);
                continue;
            }
            if (drawTo > drawFrom)
                drawRow(scaler, frame, colours, y, drawFrom, drawTo, from, to,
                        out + std::ptrdiff_t(y) * pitch + drawFrom);
            drawFrom = o0;
            drawTo = o1;
        }
        if (drawTo <= drawFrom)
            continue;
        drawRow(scaler, frame, colours, y, drawFrom, drawTo, from, to,
                out + std::ptrdiff_t(y) * pitch + drawFrom);
        const int band = y / bandHeight;
        if (band == lastBand) {
            PixelRect& r = bands[count - 1];
            r.x0 = std::min(r.x0, rowFrom);
            r.x1 = std::max(r.x1, rowTo);
            r.y1 = y + 1;
        } else {
            bands[count++] = {rowFrom, y, rowTo, y + 1};
            lastBand = band;
        }
    }
    forgetLines(scaler);
    return count;
}

} // namespace copperstar
