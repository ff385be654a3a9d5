#include "video_output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numeric>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#include <webp/encode.h>
#include <webp/mux.h>

#include "commands.h"
#include "data/frame_buffer.h"
#include "frame/program.h"
#include "images.h"
#include "picture/colour_expansion.h"
#include "picture/screen_scaler.h"
#include "progress.h"
#include "seam/machine_services.h"

namespace copperstar::capture {

namespace {

// The size of a drawn frame in its own pixels. These are not square: 320x200 fills a 4:3 screen,
// so a pixel is 5/6 as wide as it is high, which is where the 5:6 sample aspect below comes from.
constexpr int sourceWidth = 320;
constexpr int sourceHeight = 200;

// These two formats keep full RGB whatever the lossless option says, and without a given size they
// get 640x480 rather than whole blocks with a sample aspect.
bool isAnimation(MovieFormat format) {
    return format == MovieFormat::webp || format == MovieFormat::apng;
}

} // namespace

VideoGeometry videoGeometry(const Options& options) {
    VideoGeometry g;
    g.chroma420 = !options.lossless && !isAnimation(options.format);
    const bool sized = options.videoWidth != 0;
    if (!sized && !isAnimation(options.format)) {
        // Whole blocks, the 4:3 shape carried by the sample aspect: 6x6 blocks for 4:2:0
        // (1200 lines), the frames themselves for a lossless master.
        // A lossless VP9 master keeps 3x3 blocks: WebM stores the shown size in whole pixels.
        const int block = g.chroma420 ? 6 : options.format == MovieFormat::webm ? 3 : 1;
        g.width = g.pictureWidth = sourceWidth * block;
        g.height = g.pictureHeight = sourceHeight * block;
        g.aspectNum = 5;
        g.aspectDen = 6;
        return g;
    }
    g.width = sized ? options.videoWidth : 640;
    g.height = sized ? options.videoHeight : 480;
    const VideoScaling scaling =
        options.scaling == VideoScaling::automatic ? VideoScaling::sharp : options.scaling;
    // The picture's rectangle as the desktop program places it. With integer scaling in 4:2:0
    // the factors that fit half the frame, doubled, so that every 2x2 chroma block lies in one
    // source pixel; a frame below 640x400 has room for no even factor and takes the picture
    // once.
    const bool integer = scaling == VideoScaling::integer;
    const int half =
        integer && g.chroma420 && g.width >= 2 * sourceWidth && g.height >= 2 * sourceHeight ? 2
                                                                                             : 1;
    const PixelRect area = pictureArea(g.width / half, g.height / half, false, integer);
    g.pictureWidth = (area.x1 - area.x0) * half;
    g.pictureHeight = (area.y1 - area.y0) * half;
    g.blend = scaling == VideoScaling::sharp;
    const int align = g.chroma420 ? 2 : 1;
    g.pictureWidth -= g.pictureWidth % align;
    g.pictureHeight -= g.pictureHeight % align;
    g.pictureX = (g.width - g.pictureWidth) / 2 / align * align;
    g.pictureY = (g.height - g.pictureHeight) / 2 / align * align;
    return g;
}

// Gives the number of frames and one frame's length in seconds as the fraction frameNum /
// frameDen. A tick lasts timerDivisorRun / timerInputHz seconds. All of it is done in integers, so
// a long movie does not drift.
VideoTiming videoTiming(const Options& options) {
    VideoTiming t;
    if (options.fps == 0) {
        const uint64_t step = movieStep(options);
        // Rounded up, so that ticks left over at the end still get a frame: 512 ticks in steps of
        // 3 make (512 + 2) / 3 = 171 frames.
        t.frames = (uint64_t(options.ticks) + step - 1) / step;
        t.frameNum = uint64_t(timerDivisorRun) * step;
        t.frameDen = timerInputHz;
    } else {
        // Frame k is shown at k / fps seconds, while the intro's time is ticks / rate.
        const uint64_t span = uint64_t(options.ticks) * options.fps * timerDivisorRun;
        // Rounded up as well: a frame is counted when it starts before the ticks run out, even if
        // its full length would reach past their end.
        t.frames = (span + timerInputHz - 1) / timerInputHz;
        t.frameNum = 1;
        t.frameDen = options.fps;
    }
    // The reduced fraction has the same value but smaller terms, which matters because they are
    // later narrowed to int for the encoder's time base.
    const uint64_t common = std::gcd(t.frameNum, t.frameDen);
    t.frameNum /= common;
    t.frameDen /= common;
    return t;
}

// Counts from the first tick of the movie; the callers add options.from. For a frame below
// timing.frames the result stays below options.ticks, since the frame count is the rounded-up
// inverse of this division. At a fixed rate, ticks are repeated when frames come faster than ticks
// and skipped when they come slower.
uint64_t tickOffsetOfFrame(const Options& options, uint64_t frame) {
    if (options.fps == 0)
        return frame * movieStep(options);
    // The tick being shown at k / fps seconds: the last one raised by then.
    return frame * timerInputHz / (uint64_t(options.fps) * timerDivisorRun);
}

// Each start is worked out from the frame's number, not by adding up rounded lengths, so rounding
// errors do not pile up. At 60 frames a second, frames 1, 2 and 3 start at 17, 33 and 50 ms. A
// frame number at or past the count gives the end of the movie, and no start lies beyond that end.
uint64_t millisecondOfFrame(const Options& options, const VideoTiming& timing, uint64_t frame) {
    // Rounds to the nearest whole number, halves upwards: 5/2 gives (10 + 2) / 4 = 3.
    auto nearest = [](uint64_t num, uint64_t den) { return (2 * num + den) / (2 * den); };
    const uint64_t end = nearest(uint64_t(options.ticks) * timerDivisorRun * 1000, timerInputHz);
    if (frame >= timing.frames)
        return end;
    return std::min(end, nearest(frame * timing.frameNum * 1000, timing.frameDen));
}

namespace {

// The millisecond at which frame `frame` ends: where the next one starts, and never before a
// millisecond of its own has passed.
uint64_t millisecondFrameEnds(const Options& options, const VideoTiming& timing, uint64_t frame) {
    // Two starts can round to the same millisecond, or the last start to the movie's end. If both
    // are 400, the frame ends at 401 instead of having no length.
    return std::max(millisecondOfFrame(options, timing, frame + 1),
                    millisecondOfFrame(options, timing, frame) + 1);
}

// What a format is written with.
struct Encoding {
    // A null encoder goes with a null muxer: WebP is written without libavformat, so writeLibav
    // must not be given such an Encoding.
    const char* encoder = nullptr; // libavcodec's name; nullptr: libwebp
    const char* muxer = nullptr;
    AVPixelFormat pixels = AV_PIX_FMT_NONE;
    bool rgb = false; // RGB kept (no matrix)
};

// Chooses encoder, muxer and pixel layout together, since each encoder takes only certain layouts.
// The default case leaves the names null for WebP.
Encoding encodingOf(const Options& options) {
    Encoding e;
    switch (options.format) {
    case MovieFormat::mp4:
    case MovieFormat::mov:
        e.muxer = options.format == MovieFormat::mp4 ? "mp4" : "mov";
        e.encoder = options.lossless ? "libx264rgb" : "libx264";
        break;
    case MovieFormat::mkv:
    case MovieFormat::nut:
        e.muxer = options.format == MovieFormat::mkv ? "matroska" : "nut";
        e.encoder = options.lossless ? "ffv1" : "libx264";
        break;
    case MovieFormat::webm:
        e.muxer = "webm";
        e.encoder = "libvpx-vp9";
        break;
    case MovieFormat::apng:
        e.muxer = "apng";
        e.encoder = "apng";
        break;
    default:
        break;
    }
    // The order of these tests matters: APNG and lossless VP9 need layouts of their own and must
    // be picked out before the general lossless case takes them for BGR0.
    if (options.format == MovieFormat::apng) {
        e.pixels = AV_PIX_FMT_RGB24;
        e.rgb = true;
    } else if (options.format == MovieFormat::webm && options.lossless) {
        e.pixels = AV_PIX_FMT_GBRP;
        e.rgb = true;
    } else if (options.lossless || options.format == MovieFormat::webp) {
        e.pixels = AV_PIX_FMT_BGR0; // the scaler's own pixels: 0x00RRGGBB words
        e.rgb = true;
    } else {
        e.pixels = AV_PIX_FMT_YUV420P;
    }
    return e;
}

// Where the muxer's bytes go: the output as they come (a pipe), its staging file, which the muxer
// may go back over and read again, or (where the output has none) memory.
struct Sink {
    OutputFile* out = nullptr;
    bool held = false; // seekable: the staging file, or memory when file < 0
    int file = -1;
    std::vector<uint8_t> bytes;
    std::size_t position = 0;
    uint64_t size = 0; // of what was written, in the file or in memory
};

int sinkWrite(void* opaque, uint8_t* data, int size) {
    auto& sink = *static_cast<Sink*>(opaque);
    const auto length = std::size_t(size);
    if (!sink.held || sink.file >= 0) {
        if (sink.held)
            writeOutputAt(*sink.out, sink.position, data, length);
        else
            writeOutput(*sink.out, data, length);
        sink.position += length;
        sink.size = std::max<uint64_t>(sink.size, sink.position);
        return sink.out->errorNumber == 0 ? size : AVERROR(sink.out->errorNumber);
    }
    if (sink.position + length > sink.bytes.size())
        sink.bytes.resize(sink.position + length);
    std::memcpy(sink.bytes.data() + sink.position, data, length);
    sink.position += length;
    sink.size = sink.bytes.size();
    return size;
}

// Reads what was written, from position on: the count, or AVERROR_EOF at the end.
int readWritten(const Sink& sink, std::size_t& position, uint8_t* data, int size) {
    const std::size_t left = std::size_t(sink.size - std::min<uint64_t>(position, sink.size));
    const std::size_t n = std::min(left, std::size_t(size));
    if (n == 0)
        return AVERROR_EOF;
    if (sink.file < 0) {
        std::memcpy(data, sink.bytes.data() + position, n);
    } else {
        ssize_t got = 0;
        while ((got = pread(sink.file, data, n, off_t(position))) < 0 && errno == EINTR) {
        }
        if (got <= 0)
            return got < 0 ? AVERROR(errno) : AVERROR_EOF;
        position += std::size_t(got);
        return int(got);
    }
    position += n;
    return int(n);
}

int64_t seekWritten(const Sink& sink, std::size_t& position, int64_t offset, int whence) {
    const auto size = int64_t(sink.size);
    if (whence == AVSEEK_SIZE)
        return size;
    const int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR   ? int64_t(position)
                         : (whence & ~AVSEEK_FORCE) == SEEK_END ? size
                                                                : 0;
    if (base + offset < 0)
        return AVERROR(EINVAL);
    position = std::size_t(base + offset);
    return int64_t(position);
}

int sinkRead(void* opaque, uint8_t* data, int size) {
    auto& sink = *static_cast<Sink*>(opaque);
    return readWritten(sink, sink.position, data, size);
}

int64_t sinkSeek(void* opaque, int64_t offset, int whence) {
    auto& sink = *static_cast<Sink*>(opaque);
    return seekWritten(sink, sink.position, offset, whence);
}

// A second reader of what was written, for a muxer that reads it back (an MP4's index moved to
// the front reopens the output by its name).
struct HeldReader {
    // The position is the reader's own, so reading back does not disturb where the sink writes
    // next. The bytes are reached through the sink on each call, because a write may grow the
    // vector and move its storage.
    Sink* sink = nullptr;
    std::size_t position = 0;
};

int heldRead(void* opaque, uint8_t* data, int size) {
    auto& reader = *static_cast<HeldReader*>(opaque);
    return readWritten(*reader.sink, reader.position, data, size);
}

int64_t heldSeek(void* opaque, int64_t offset, int whence) {
    auto& reader = *static_cast<HeldReader*>(opaque);
    return seekWritten(*reader.sink, reader.position, offset, whence);
}

// Called by libavformat when a muxer opens something by name. The name is ignored, since the held
// bytes are all there is to read, and opening for writing is refused so that no second file can
// appear. The sink comes from format->opaque, which must be set before the header is written.
int openHeld(AVFormatContext* format, AVIOContext** io, const char*, int flags, AVDictionary**) {
    if ((flags & AVIO_FLAG_WRITE) != 0)
        return AVERROR(EPERM);
    auto* reader = new HeldReader{static_cast<Sink*>(format->opaque), 0};
    constexpr int bytes = 1 << 16;
    auto* buffer = static_cast<uint8_t*>(av_malloc(bytes));
    *io = buffer != nullptr
              ? avio_alloc_context(buffer, bytes, 0, reader, heldRead, nullptr, heldSeek)
              : nullptr;
    // Without a context nothing has taken over the buffer and the reader, so both are released
    // here; av_free accepts a null buffer.
    if (*io == nullptr) {
        av_free(buffer);
        delete reader;
        return AVERROR(ENOMEM);
    }
    return 0;
}

int closeHeld(AVFormatContext*, AVIOContext* io) {
    if (io == nullptr)
        return 0;
    // The reader is deleted while io still points to it, and the buffer is freed through
    // io->buffer, because libavformat may have replaced the one given at the start.
    // avio_context_free does not free the buffer itself.
    delete static_cast<HeldReader*>(io->opaque);
    av_freep(&io->buffer);
    avio_context_free(&io);
    return 0;
}

// An encoder the libraries of this system have (in a test build: unless a test hides it with
// COPPERSTAR_CAPTURE_HIDE_ENCODER=NAME).
const AVCodec* findEncoder(const char* name) {
#ifdef COPPERSTAR_CAPTURE_TEST_HOOKS
    const char* hidden = std::getenv("COPPERSTAR_CAPTURE_HIDE_ENCODER");
    if (hidden != nullptr && std::strcmp(hidden, name) == 0)
        return nullptr;
#endif
    return avcodec_find_encoder_by_name(name);
}

// Everything one run holds, freed in one place.
struct LibavRun {
    // The pointers start as null and the freeing calls accept null, so writeLibav can return at
    // any step of the setup. The sink must outlive io and format, which point to it; as a member
    // it is destroyed after the destructor's body has run.
    Sink sink;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frames[2] = {nullptr, nullptr};
    AVPacket* packet = nullptr;
    SwsContext* convert = nullptr;

    ~LibavRun() {
        // The format context goes before io, which it uses as its pb. With custom I/O libavformat
        // leaves io to its owner, and the buffer has to be freed separately from the context.
        sws_freeContext(convert);
        av_packet_free(&packet);
        av_frame_free(&frames[0]);
        av_frame_free(&frames[1]);
        avcodec_free_context(&codec);
        if (format != nullptr)
            avformat_free_context(format);
        if (io != nullptr)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

std::string libavError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Sends a frame (nullptr: the end) and writes the packets that come out; 0 or an error.
int encodeAndWrite(LibavRun& r, AVFrame* frame) {
    // One frame may yield no packet or several, as encoders look ahead and reorder, so packets are
    // drained until the encoder wants more input (EAGAIN) or has finished (EOF). Both count as
    // success. Draining fully also means that the next send is not refused for waiting packets.
    int status = avcodec_send_frame(r.codec, frame);
    while (status >= 0) {
        status = avcodec_receive_packet(r.codec, r.packet);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return 0;
        if (status < 0)
            break;
        // The muxer may have chosen another time base for the stream when it wrote the header, so
        // the encoder's timestamps are converted before writing.
        av_packet_rescale_ts(r.packet, r.codec->time_base, r.stream->time_base);
        r.packet->stream_index = 0;
        // This call takes over the packet's data and leaves the packet blank, ready for the next
        // receive.
        status = av_interleaved_write_frame(r.format, r.packet);
    }
    return status;
}

// The colour tags (and, for YUV, the matrix the conversion uses): BT.709 at 720 lines or
// more, BT.601 below, limited range; RGB as sRGB, full range.
void setColour(AVCodecContext* c, const Encoding& e, bool hd) {
    // These are only labels on the stream. For YUV they must name the matrix that the pixels were
    // converted with, so the 720-line limit here and the one given to convertColours have to
    // change together.
    if (e.rgb) {
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_IEC61966_2_1;
        c->colorspace = AVCOL_SPC_RGB;
        c->color_range = AVCOL_RANGE_JPEG;
        return;
    }
    c->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    c->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    c->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
}

// One line for a format this system's libraries cannot write; status 1.
int reportMissing(OutputFile& out, const char* what, const char* name, MovieFormat format) {
    abandonOutput(out);
    std::fprintf(stderr,
                 "copperstar-capture: this system's FFmpeg libraries have no %s %s (for .%s)\n",
                 what, name, movieFormatName(format));
    return statusFailed;
}

int reportFailure(OutputFile& out, const std::string& what) {
    // An error of the output explains the failure better than the encoder's message, which is
    // often just its consequence, so it takes precedence over what.
    if (out.errorNumber != 0)
        return commitOrReport(out); // the output's own error, reported as every output's is
    abandonOutput(out);
    std::fprintf(stderr, "copperstar-capture: %s: %s\n", quoted(out.path).c_str(), what.c_str());
    return statusFailed;
}

// The frames drawn and scaled into the stored frame: 0x00RRGGBB words, black around the
// picture; for a 4:2:0 video the words hold the colours already converted (Cb, Y, Cr from
// the lowest byte up, the chroma in lanes of their own), so that the scaler blends them as it
// blends RGB and only the chroma is left to take from each 2x2 square.
// After the first frame only the output pixels of the source pixels that changed are drawn
// again, as the desktop program draws its window.
struct FrameSource {
    std::unique_ptr<HeadlessRun> run;
    uint32_t colours[256] = {};
    ScreenScaler scaler;
    VideoGeometry geometry;
    std::vector<uint32_t> canvas;
    std::array<uint8_t, frameBufferBytes> shown{}; // the frame the canvas shows
    std::array<ChangedRow, screenHeight> changed{};
    bool drawn = false;

    const uint32_t* draw(uint32_t tick) {
        const uint8_t* frame = renderTickFrame(*run, tick);
        const VideoGeometry& g = geometry;
        uint32_t* picture = canvas.data() + std::size_t(g.pictureY) * std::size_t(g.width) +
                            std::size_t(g.pictureX);
        if (!drawn) {
            std::memcpy(shown.data(), frame, shown.size());
            scaleFrame(scaler, frame, colours, {0, 0, g.pictureWidth, g.pictureHeight}, picture,
                       g.width);
            drawn = true;
            return canvas.data();
        }
        takeFrame(frame, shown.data(), changed.data());
        PixelRect bands[8];
        scaleChangedRows(scaler, shown.data(), colours, changed.data(), picture, g.width, bands,
                         int(std::size(bands)));
        changed.fill({});
        return canvas.data();
    }
};

bool startSource(FrameSource& source, const VideoGeometry& geometry) {
    // startOrReport has already told the user about a failure, so the caller only has to give up
    // the output.
    source.run = startOrReport();
    if (source.run == nullptr)
        return false;
    buildColourLookup(headlessPalette(*source.run).data(), source.colours);
    source.geometry = geometry;
    setScalerSize(source.scaler, geometry.pictureWidth, geometry.pictureHeight, geometry.blend);
    // Zero is black as an RGB word. It is not black as Cb, Y, Cr, which is why convertColours
    // fills the canvas again.
    source.canvas.assign(std::size_t(geometry.width) * std::size_t(geometry.height), 0);
    return true;
}

// Converts the source's 256 colours, and black, to Cb, Y, Cr words (libswscale, with the matrix and
// range of the stream), and fills the frame with that black.
bool convertColours(FrameSource& source, int matrix) {
    // Entries 0 to 255 are the palette and entry 256 is black for the border. The colours are laid
    // out as a small picture of two equal rows, and the first row of each plane is read back. It
    // must run once, after startSource and before the first draw, since it replaces the RGB
    // colours in place.
    constexpr int count = 257;
    uint32_t rgb[2 * count];
    for (int i = 0; i < count; ++i)
        rgb[i] = rgb[count + i] = i < 256 ? source.colours[i] : 0;
    uint8_t planes[3][2 * count];
    SwsContext* convert = sws_getContext(count, 2, AV_PIX_FMT_BGR0, count, 2, AV_PIX_FMT_YUV444P,
                                         SWS_POINT, nullptr, nullptr, nullptr);
    if (convert == nullptr)
        return false;
    // Full-range RGB goes in and limited-range YUV comes out, matching the tags of setColour; 1 <<
    // 16 is 1.0 in fixed point, so contrast and saturation are unchanged. Black becomes Y 16 with
    // both chroma values 128, the word 0x00801080.
    sws_setColorspaceDetails(convert, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             sws_getCoefficients(matrix), 0, 0, 1 << 16, 1 << 16);
    // libswscale reads four planes and strides on either side.
    const uint8_t* from[4] = {reinterpret_cast<const uint8_t*>(rgb), nullptr, nullptr, nullptr};
    const int fromStride[4] = {count * 4, 0, 0, 0};
    uint8_t* to[4] = {planes[0], planes[1], planes[2], nullptr};
    const int toStride[4] = {count, count, count, 0};
    sws_scale(convert, from, fromStride, 0, 2, to, toStride);
    sws_freeContext(convert);
    for (int i = 0; i < count; ++i) {
        const uint32_t yuv =
            uint32_t(planes[1][i]) | uint32_t(planes[0][i]) << 8 | uint32_t(planes[2][i]) << 16;
        if (i < 256)
            source.colours[i] = yuv;
        else
            std::fill(source.canvas.begin(), source.canvas.end(), yuv);
    }
    return true;
}

// The drawn frame of packed Cb, Y, Cr words into 4:2:0 planes: every Y, and the rounded mean
// of each 2x2 square's Cb and Cr.
void splitPlanes(const uint32_t* pixels, int width, int height, AVFrame* frame) {
    // Takes two rows and two columns at a time, so width and height must be even. The planes'
    // linesize may be larger than their width, so rows are found through it.
    for (int y = 0; y < height; y += 2) {
        const uint32_t* upper = pixels + std::size_t(y) * std::size_t(width);
        const uint32_t* lower = upper + width;
        uint8_t* luma0 = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
        uint8_t* luma1 = luma0 + frame->linesize[0];
        uint8_t* cb = frame->data[1] + std::ptrdiff_t(y / 2) * frame->linesize[1];
        uint8_t* cr = frame->data[2] + std::ptrdiff_t(y / 2) * frame->linesize[2];
        for (int x = 0; x < width; x += 2) {
            const uint32_t a = upper[x], b = upper[x + 1], c = lower[x], d = lower[x + 1];
            luma0[x] = uint8_t(a >> 8);
            luma0[x + 1] = uint8_t(b >> 8);
            luma1[x] = uint8_t(c >> 8);
            luma1[x + 1] = uint8_t(d >> 8);
            // Both chroma bytes summed at once, each in its own 16-bit lane.
            const uint32_t sum = (a & 0x00FF00FFu) + (b & 0x00FF00FFu) + (c & 0x00FF00FFu) +
                                 (d & 0x00FF00FFu) + 0x00020002u;
            cb[x / 2] = uint8_t(sum >> 2);
            cr[x / 2] = uint8_t(sum >> 18);
        }
    }
}

int writeWebp(const Options& options, OutputFile& out, FrameSource& source,
              const VideoTiming& timing) {
    const VideoGeometry& g = source.geometry;
    WebPAnimEncoderOptions animation;
    WebPConfig config;
    WebPPicture picture;
    if (!WebPAnimEncoderOptionsInit(&animation) || !WebPConfigInit(&config) ||
        !WebPPictureInit(&picture))
        return reportFailure(out, "libwebp could not start");
    // A loop count of 0 repeats for ever.
    animation.anim_params.loop_count = 0;
    config.lossless = 1;
    config.quality = 25; // the effort: lossless either way
    config.method = 1;
    config.exact = 1;
    picture.use_argb = 1;
    picture.width = g.width;
    picture.height = g.height;
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(g.width, g.height, &animation);
    if (encoder == nullptr || !WebPPictureAlloc(&picture)) {
        WebPAnimEncoderDelete(encoder);
        return reportFailure(out, "libwebp could not start");
    }
    Progress progress;
    progress.wanted = isatty(STDERR_FILENO) == 1;
    progress.total = timing.frames;
    bool ok = true;
    for (uint64_t i = 0; ok && i < timing.frames; ++i) {
        // Ticks wrap round at 512: a movie from tick 500 shows tick 8 at offset 20.
        const uint32_t tick = uint32_t((options.from + tickOffsetOfFrame(options, i)) % 512);
        const uint32_t* pixels = source.draw(tick);
        for (int y = 0; y < g.height; ++y) {
            const uint32_t* from = pixels + std::size_t(y) * std::size_t(g.width);
            // argb_stride counts pixels, not bytes, and may be larger than the width, so the rows
            // are copied one by one. The drawn words have 0 in their top byte, which WebP would
            // read as fully transparent, so alpha is set to 255.
            uint32_t* to = picture.argb + std::size_t(y) * std::size_t(picture.argb_stride);
            for (int x = 0; x < g.width; ++x)
                to[x] = from[x] | 0xFF000000u;
        }
        ok = WebPAnimEncoderAdd(encoder, &picture, int(millisecondOfFrame(options, timing, i)),
                                &config) != 0;
        progress.update(i + 1);
    }
    WebPData assembled;
    WebPDataInit(&assembled);
    const uint64_t end = millisecondFrameEnds(options, timing, timing.frames - 1);
    // libwebp takes start times, so the last frame's length is known only from this closing call
    // without a picture. Assembly must follow it.
    ok = ok && WebPAnimEncoderAdd(encoder, nullptr, int(end), nullptr) != 0 &&
         WebPAnimEncoderAssemble(encoder, &assembled) != 0;
    // The message belongs to the encoder and has to be copied before the encoder is deleted.
    const std::string error = ok ? "" : std::string("libwebp: ") + WebPAnimEncoderGetError(encoder);
    WebPPictureFree(&picture);
    WebPAnimEncoderDelete(encoder);
    progress.clear();
    if (!ok)
        return reportFailure(out, error);
    writeOutput(out, assembled.bytes, assembled.size);
    WebPDataClear(&assembled);
    return commitOrReport(out);
}

int writeLibav(const Options& options, OutputFile& out, FrameSource& source,
               const VideoTiming& timing, const Encoding& e) {
    const VideoGeometry& g = source.geometry;
    LibavRun r;
    const AVOutputFormat* muxer = av_guess_format(e.muxer, nullptr, nullptr);
    if (muxer == nullptr)
        return reportMissing(out, "muxer", e.muxer, options.format);
    const AVCodec* codec = findEncoder(e.encoder);
    if (codec == nullptr)
        return reportMissing(out, "encoder", e.encoder, options.format);

    // A pipe or a device is written as the bytes come, where the container can stream.
    const bool streams = options.format != MovieFormat::apng;
    r.sink.out = &out;
    r.sink.held = out.kind != OutputKind::direct || !streams;
    r.sink.file = stagingFile(out);
    constexpr int ioBytes = 1 << 16;
    auto* ioBuffer = static_cast<uint8_t*>(av_malloc(ioBytes));
    r.io = avio_alloc_context(ioBuffer, ioBytes, 1, &r.sink, sinkRead, sinkWrite,
                              r.sink.held ? sinkSeek : nullptr);
    if (r.io == nullptr) {
        av_free(ioBuffer);
        return reportFailure(out, "out of memory");
    }
    r.io->seekable = r.sink.held ? AVIO_SEEKABLE_NORMAL : 0;
    int status = avformat_alloc_output_context2(&r.format, muxer, nullptr, nullptr);
    if (status < 0)
        return reportFailure(out, "cannot start the " + std::string(e.muxer) +
                                      " muxer: " + libavError(status));
    r.format->pb = r.io;
    r.format->opaque = &r.sink;
    r.format->io_open = openHeld;
    r.format->io_close2 = closeHeld;
    r.format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;

    r.codec = avcodec_alloc_context3(codec);
    r.stream = avformat_new_stream(r.format, nullptr);
    r.frames[0] = av_frame_alloc();
    r.frames[1] = av_frame_alloc();
    r.packet = av_packet_alloc();
    if (r.codec == nullptr || r.stream == nullptr || r.frames[0] == nullptr ||
        r.frames[1] == nullptr || r.packet == nullptr)
        return reportFailure(out, "out of memory");
    AVCodecContext* c = r.codec;
    c->width = g.width;
    c->height = g.height;
    c->pix_fmt = e.pixels;
    c->sample_aspect_ratio = {g.aspectNum, g.aspectDen};
    const bool animation = options.format == MovieFormat::apng;
    c->time_base =
        animation ? AVRational{1, 1000} : AVRational{int(timing.frameNum), int(timing.frameDen)};
    c->framerate = {int(timing.frameDen), int(timing.frameNum)};
    c->thread_count = 0; // as many as the processors (as ffmpeg's own "threads auto")
    setColour(c, e, g.height >= 720);
    if (r.format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The encoders' settings: x264 at CRF 12 (lossless: QP 0), VP9 at CRF 12 in constant
    // quality, FFV1 version 3 with every frame a key frame, checksums in its slices, the range
    // coder with its own state table and the larger context model. For the web: a key frame
    // every half second, 2 B-frames, H.264 High at level 4.2 with that level's bit rate.
    AVDictionary* settings = nullptr;
    const std::string name = e.encoder;
    const bool x264 = name == "libx264" || name == "libx264rgb";
    c->gop_size = name == "ffv1"   ? 1
                  : options.forWeb ? int(timing.frameDen / timing.frameNum / 2)
                                   : 250;
    if (x264) {
        av_dict_set(&settings, name == "libx264" ? "crf" : "qp", name == "libx264" ? "12" : "0", 0);
        av_dict_set(&settings, "preset", "medium", 0);
    }
    if (x264 && options.forWeb) {
        c->max_b_frames = 2;
        c->rc_max_rate = 50'000'000;
        c->rc_buffer_size = 62'500'000;
        av_dict_set(&settings, "profile", "high", 0);
        av_dict_set(&settings, "level", "4.2", 0);
    } else if (name == "libvpx-vp9") {
        av_dict_set(&settings, options.lossless ? "lossless" : "crf", options.lossless ? "1" : "12",
                    0);
        av_dict_set(&settings, "b", "0", 0);
        av_dict_set(&settings, "deadline", "good", 0);
        av_dict_set(&settings, "cpu-used", "4", 0);
        av_dict_set(&settings, "row-mt", "1", 0);
    } else if (name == "ffv1") {
        av_dict_set(&settings, "level", "3", 0);
        av_dict_set(&settings, "slicecrc", "1", 0);
        av_dict_set(&settings, "coder", "range_tab", 0);
        av_dict_set(&settings, "context", "1", 0);
    }
    status = avcodec_open2(c, codec, &settings);
    av_dict_free(&settings);
    if (status < 0)
        return reportFailure(out, std::string("cannot start the encoder ") + e.encoder + ": " +
                                      libavError(status));
    status = avcodec_parameters_from_context(r.stream->codecpar, c);
    r.stream->time_base = c->time_base;
    r.stream->avg_frame_rate = c->framerate;
    r.stream->sample_aspect_ratio = c->sample_aspect_ratio;
    AVDictionary* muxing = nullptr;
    // Streamed, an MP4's index waits for the first fragment (delay_moov), so that its edit list
    // can take the B-frames' delay off: the video starts at 0 as a file's does. NUT keeps the
    // delay in negative decoding times instead of starting late.
    if (options.format == MovieFormat::mp4 || options.format == MovieFormat::mov)
        av_dict_set(&muxing, "movflags",
                    r.sink.held ? "+faststart"
                                : "+frag_keyframe+empty_moov+delay_moov+default_base_moof",
                    0);
    if (options.format == MovieFormat::nut)
        r.format->avoid_negative_ts = 0; // disabled
    // The title, and what made it: the muxers' own "encoder" field stays theirs in bit-exact
    // muxing (which keeps the files the same from run to run), so it is said as "encoded_by" and
    // a comment.
    const std::string madeBy =
        "copperstar-capture " + std::string(COPPERSTAR_VERSION) + " (" + e.encoder + ")";
    av_dict_set(&r.format->metadata, "title", "copperstar", 0);
    av_dict_set(&r.format->metadata, "encoded_by", madeBy.c_str(), 0);
    av_dict_set(&r.format->metadata, "comment", madeBy.c_str(), 0);
    if (animation) {
        // Looping for ever; each frame lasts until the next one starts, the last one as long as
        // is left of the intro's time.
        av_dict_set(&muxing, "plays", "0", 0);
        const uint64_t lastStart = millisecondOfFrame(options, timing, timing.frames - 1);
        const uint64_t end = millisecondFrameEnds(options, timing, timing.frames - 1);
        av_dict_set(&muxing, "final_delay", (std::to_string(end - lastStart) + "/1000").c_str(), 0);
    }
    if (status >= 0)
        status = avformat_write_header(r.format, &muxing);
    av_dict_free(&muxing);
    if (status < 0)
        return reportFailure(out, std::string("cannot start the ") + e.muxer +
                                      " muxer: " + libavError(status));

    for (AVFrame* frame : r.frames) {
        frame->format = c->pix_fmt;
        frame->width = g.width;
        frame->height = g.height;
        if (av_frame_get_buffer(frame, 0) < 0)
            return reportFailure(out, "out of memory");
    }
    const bool split = e.pixels == AV_PIX_FMT_YUV420P;
    if (split && !convertColours(source, g.height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601))
        return reportFailure(out, "cannot convert the colours");
    if (e.pixels != AV_PIX_FMT_BGR0 && !split) {
        r.convert = sws_getContext(g.width, g.height, AV_PIX_FMT_BGR0, g.width, g.height, e.pixels,
                                   SWS_POINT, nullptr, nullptr, nullptr);
        if (r.convert == nullptr)
            return reportFailure(out, "cannot convert the colours");
        const int matrix = g.height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        sws_setColorspaceDetails(r.convert, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 sws_getCoefficients(matrix), e.rgb ? 1 : 0, 0, 1 << 16, 1 << 16);
    }

    // The frames are drawn and converted on a thread of their own, one ahead of the encoder,
    // in two frames taken in turn.
    std::mutex lock;
    std::condition_variable changed;
    bool ready[2] = {false, false};
    bool stop = false;
    int drawStatus = 0;
    std::thread drawing([&] {
        for (uint64_t i = 0; i < timing.frames; ++i) {
            AVFrame* frame = r.frames[i % 2];
            {
                std::unique_lock<std::mutex> held(lock);
                changed.wait(held, [&] { return stop || !ready[i % 2]; });
                if (stop)
                    return;
            }
            const uint32_t tick = uint32_t((options.from + tickOffsetOfFrame(options, i)) % 512);
            const uint32_t* pixels = source.draw(tick);
            const int made = av_frame_make_writable(frame);
            const int stride = g.width * 4;
            if (made >= 0 && split) {
                splitPlanes(pixels, g.width, g.height, frame);
            } else if (made >= 0 && r.convert != nullptr) {
                const uint8_t* planes[4] = {reinterpret_cast<const uint8_t*>(pixels), nullptr,
                                            nullptr, nullptr};
                const int strides[4] = {stride, 0, 0, 0};
                sws_scale(r.convert, planes, strides, 0, g.height, frame->data, frame->linesize);
            } else if (made >= 0) {
                for (int y = 0; y < g.height; ++y)
                    std::memcpy(frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0],
                                pixels + std::size_t(y) * std::size_t(g.width),
                                std::size_t(stride));
            }
            std::lock_guard<std::mutex> held(lock);
            drawStatus = made < 0 ? made : 0;
            ready[i % 2] = true;
            changed.notify_all();
            if (made < 0)
                return;
        }
    });
    Progress progress;
    progress.wanted = isatty(STDERR_FILENO) == 1;
    progress.total = timing.frames;
    for (uint64_t i = 0; status >= 0 && i < timing.frames && out.errorNumber == 0; ++i) {
        AVFrame* frame = r.frames[i % 2];
        {
            std::unique_lock<std::mutex> held(lock);
            changed.wait(held, [&] { return ready[i % 2] || drawStatus < 0; });
            status = drawStatus;
        }
        if (status < 0)
            break;
        if (animation) {
            const uint64_t start = millisecondOfFrame(options, timing, i);
            frame->pts = int64_t(start);
            frame->pkt_duration = int64_t(millisecondFrameEnds(options, timing, i) - start);
        } else {
            frame->pts = int64_t(i);
            frame->pkt_duration = 1;
        }
        status = encodeAndWrite(r, frame);
        std::lock_guard<std::mutex> held(lock);
        ready[i % 2] = false;
        changed.notify_all();
        progress.update(i + 1);
    }
    {
        std::lock_guard<std::mutex> held(lock);
        stop = true;
        changed.notify_all();
    }
    drawing.join();
    if (status >= 0 && out.errorNumber == 0)
        status = encodeAndWrite(r, nullptr);
    if (status >= 0 && out.errorNumber == 0)
        status = av_write_trailer(r.format);
    progress.clear();
    if (status < 0 || out.errorNumber != 0)
        return reportFailure(out, std::string("encoding failed: ") + libavError(status));
    avio_flush(r.io);
    if (r.sink.held && r.sink.file < 0)
        writeOutput(out, r.sink.bytes.data(), r.sink.bytes.size());
    return commitOrReport(out);
}

} // namespace

// The video part makes the videos itself: the command line is not needed again.
void rememberArguments(char**, bool) {}

int runVideoMovie(const Options& options) {
    av_log_set_level(AV_LOG_QUIET);
    const VideoGeometry geometry = videoGeometry(options);
    const VideoTiming timing = videoTiming(options);
    // Whole-number factors (even ones in 4:2:0) that fit the frame may not make the 4:3 shape.
    const VideoGeometry& g = geometry;
    if (options.scaling == VideoScaling::integer &&
        int64_t(g.pictureWidth) * g.aspectNum * 3 != int64_t(g.pictureHeight) * g.aspectDen * 4)
        std::fprintf(stderr,
                     "copperstar-capture: warning: no whole-number factors%s fit a 4:3 picture "
                     "in %dx%d: it is %dx%d, not 4:3 (--scaling sharp keeps 4:3)\n",
                     g.chroma420 ? " (even for 4:2:0)" : "", g.width, g.height, g.pictureWidth,
                     g.pictureHeight);
    // At the least a few hundred bytes a frame: an estimate, so that a movie that surely
    // cannot fit is refused before anything is written.
    OutputRequest request;
    request.leastBytes = 1024 + timing.frames * 256;
    OutputFile out;
    if (const int status = openOrReport(out, options.output, request); status != 0)
        return status;
    FrameSource source;
    if (!startSource(source, geometry)) {
        abandonOutput(out);
        return statusFailed;
    }
    const Encoding e = encodingOf(options);
    if (options.format == MovieFormat::webp)
        return writeWebp(options, out, source, timing);
    return writeLibav(options, out, source, timing, e);
}

} // namespace copperstar::capture
