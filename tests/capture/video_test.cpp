// copperstar-capture's videos and animations, read back as a player would: ffprobe for what the
// stream says about itself, ffmpeg for the decoded pixels (converted by the stream's own colour
// tags), libwebp's demuxer for WebP. The pictures are compared with the frames the headless
// renderer draws, scaled by the same scaler into the same place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <webp/demux.h>

#include "capture_support.h"
#include "machine/headless.h"
#include "picture/screen_scaler.h"

namespace copperstar {
namespace {

bool haveFfmpeg() {
    return std::system("command -v ffmpeg > /dev/null 2>&1 && command -v ffprobe > /dev/null "
                       "2>&1") == 0;
}

std::string commandOutput(const std::string& command) {
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            text.append(chunk, n);
        pclose(pipe);
    }
    return text;
}

// ffprobe's key=value lines for the first video stream.
std::map<std::string, std::string> probe(const fs::path& file) {
    const std::string text = commandOutput(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
        "stream=codec_name,pix_fmt,width,height,sample_aspect_ratio,display_aspect_ratio,"
        "r_frame_rate,color_range,color_space,color_transfer,color_primaries,nb_read_frames "
        "-of default=nw=1 '" +
        file.string() + "'");
    std::map<std::string, std::string> fields;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (const std::size_t eq = line.find('='); eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    return fields;
}

// The frame the intro draws at a tick, scaled into its place in a width x height frame of
// 0x00RRGGBB words, black around it.
struct Placement {
    int width, height, x, y, pictureWidth, pictureHeight;
    bool blend;
};

struct Expected {
    std::vector<uint8_t> source;  // the 320x200 colour indices
    std::vector<uint32_t> canvas; // scaled into its place
};

Expected expectedFrame(uint32_t tick, const Placement& p) {
    static std::unique_ptr<HeadlessRun> run = startHeadless();
    uint32_t colours[256];
    const Palette& palette = headlessPalette(*run);
    for (int i = 0; i < 256; ++i) {
        auto wide = [&](int k) {
            return uint32_t((palette[3 * i + k] << 2) | (palette[3 * i + k] >> 4));
        };
        colours[i] = wide(0) << 16 | wide(1) << 8 | wide(2);
    }
    Expected e;
    const uint8_t* frame = renderTickFrame(*run, tick % 512);
    e.source.assign(frame, frame + 320 * 200);
    ScreenScaler scaler;
    setScalerSize(scaler, p.pictureWidth, p.pictureHeight, p.blend);
    e.canvas.assign(std::size_t(p.width) * std::size_t(p.height), 0);
    scaleFrame(scaler, frame, colours, {0, 0, p.pictureWidth, p.pictureHeight},
               e.canvas.data() + std::size_t(p.y) * std::size_t(p.width) + std::size_t(p.x),
               p.width);
    return e;
}

int channel(uint32_t word, int k) {
    return int(word >> (16 - 8 * k)) & 255;
}

// How near the decoded frames are: the largest difference anywhere, and the channel values
// within 2 levels at the centres of the source pixels' blocks (all of them, and those whose
// eight neighbours have the same colour).
struct Nearness {
    int largest = 0;
    uint64_t centres = 0, centresNear = 0, flats = 0, flatsNear = 0;
};

void compare(const uint8_t* got, const Expected& want, const Placement& p, bool everyPixel,
             Nearness& n) {
    for (std::size_t i = 0; everyPixel && i < want.canvas.size(); ++i)
        for (int k = 0; k < 3; ++k)
            n.largest =
                std::max(n.largest, std::abs(int(got[3 * i + k]) - channel(want.canvas[i], k)));
    for (int sy = 0; sy < 200; ++sy)
        for (int sx = 0; sx < 320; ++sx) {
            const uint8_t index = want.source[std::size_t(sy) * 320 + std::size_t(sx)];
            bool flat = sx > 0 && sy > 0 && sx < 319 && sy < 199;
            for (int dy = -1; flat && dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    flat = flat &&
                           want.source[std::size_t(sy + dy) * 320 + std::size_t(sx + dx)] == index;
            const int x = p.x + (2 * sx + 1) * p.pictureWidth / 640;
            const int y = p.y + (2 * sy + 1) * p.pictureHeight / 400;
            const std::size_t i = std::size_t(y) * std::size_t(p.width) + std::size_t(x);
            for (int k = 0; k < 3; ++k) {
                const bool near = std::abs(int(got[3 * i + k]) - channel(want.canvas[i], k)) <= 2;
                ++n.centres;
                n.centresNear += near;
                n.flats += flat;
                n.flatsNear += flat && near;
            }
        }
}

struct VideoCase {
    std::vector<std::string> args; // after "movie", before -o
    const char* file;
    std::map<std::string, std::string> probed; // what ffprobe must say
    Placement placement;
    bool lossless;
    uint32_t from;
    uint32_t fps; // 0: one frame every `step` ticks
    uint32_t step;
    // Lossy: the shares of channel values at block centres within 2 levels, in areas of one
    // colour and everywhere (2x2 blocks, each one chroma sample, keep less than larger ones).
    double flatShare = 0.999;
    double centreShare = 0.95;
};

const std::map<std::string, std::string> hd{{"color_range", "tv"},
                                            {"color_space", "bt709"},
                                            {"color_transfer", "bt709"},
                                            {"color_primaries", "bt709"}};
const std::map<std::string, std::string> sd{{"color_range", "tv"},
                                            {"color_space", "smpte170m"},
                                            {"color_transfer", "smpte170m"},
                                            {"color_primaries", "smpte170m"}};
const std::map<std::string, std::string> rgb{{"color_range", "pc"},
                                             {"color_space", "gbr"},
                                             {"color_transfer", "iec61966-2-1"},
                                             {"color_primaries", "bt709"}};

std::map<std::string, std::string> with(std::map<std::string, std::string> a,
                                        const std::map<std::string, std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

const std::vector<VideoCase> videoCases{
    // The default video: 6x6 blocks, shown 4:3 by its sample aspect, at the timer's exact rate.
    {{"--from", "100", "--ticks", "12"},
     "ring.mp4",
     with(hd, {{"codec_name", "h264"},
               {"pix_fmt", "yuv420p"},
               {"width", "1920"},
               {"height", "1200"},
               {"sample_aspect_ratio", "5:6"},
               {"display_aspect_ratio", "4:3"},
               {"r_frame_rate", "238636/3409"},
               {"nb_read_frames", "12"}}),
     {1920, 1200, 0, 0, 1920, 1200, false},
     false,
     100,
     0,
     1},
    // A 16:9 preset: whole even factors (4x4), centred, at a third of the rate; VP9.
    {{"--size", "1080p", "--scaling", "integer", "--step", "3", "--ticks", "30"},
     "ring.webm",
     with(hd, {{"codec_name", "vp9"},
               {"pix_fmt", "yuv420p"},
               {"width", "1920"},
               {"height", "1080"},
               {"sample_aspect_ratio", "1:1"},
               {"display_aspect_ratio", "16:9"},
               {"nb_read_frames", "10"}}),
     {1920, 1080, 320, 140, 1280, 800, false},
     false,
     0,
     0,
     3},
    // Below 720 lines BT.601; the NUT container keeps the exact rate.
    {{"--size", "640x480", "--scaling", "integer", "--step", "2", "--ticks", "24"},
     "ring.nut",
     with(sd, {{"codec_name", "h264"},
               {"pix_fmt", "yuv420p"},
               {"width", "640"},
               {"height", "480"},
               {"r_frame_rate", "119318/3409"},
               {"nb_read_frames", "12"}}),
     {640, 480, 0, 40, 640, 400, false},
     false,
     0,
     0,
     2,
     0.985,
     0.90},
    // A 4:2:0 frame with no room for an even factor: the picture once, centred on even lines.
    {{"--size", "500x300", "--scaling", "integer", "--ticks", "6"},
     "small.mp4",
     with(sd, {{"codec_name", "h264"},
               {"pix_fmt", "yuv420p"},
               {"width", "500"},
               {"height", "300"},
               {"nb_read_frames", "6"}}),
     {500, 300, 90, 50, 320, 200, false},
     false,
     0,
     0,
     1,
     0.92,
     0.74},
    // The lossless masters, RGB kept exactly.
    {{"--lossless", "--ticks", "8", "--from", "300"},
     "ring.mov",
     with(rgb, {{"codec_name", "h264"},
                {"pix_fmt", "gbrp"},
                {"width", "320"},
                {"height", "200"},
                {"sample_aspect_ratio", "5:6"},
                {"display_aspect_ratio", "4:3"},
                {"r_frame_rate", "238636/3409"},
                {"nb_read_frames", "8"}}),
     {320, 200, 0, 0, 320, 200, false},
     true,
     300,
     0,
     1},
    // --fps 60: each frame the tick shown at its moment (20 ticks: 18 frames of 1/60 s).
    {{"--lossless", "--fps", "60", "--ticks", "20", "--from", "7"},
     "ring.mkv",
     with(rgb, {{"codec_name", "ffv1"},
                {"pix_fmt", "bgr0"},
                {"width", "320"},
                {"height", "200"},
                {"sample_aspect_ratio", "5:6"},
                {"nb_read_frames", "18"}}),
     {320, 200, 0, 0, 320, 200, false},
     true,
     7,
     60,
     1},
    // APNG: the sharp scaler's 4:3 picture, exactly.
    {{"--ticks", "10"},
     "ring.png",
     {{"codec_name", "apng"},
      {"pix_fmt", "rgb24"},
      {"width", "640"},
      {"height", "480"},
      {"nb_read_frames", "10"}},
     {640, 480, 0, 0, 640, 480, true},
     true,
     0,
     0,
     1},
};

uint32_t tickOf(const VideoCase& c, uint32_t frame) {
    const uint64_t offset = c.fps == 0 ? uint64_t(frame) * c.step
                                       : uint64_t(frame) * 1193180 / (uint64_t(c.fps) * 17045);
    return uint32_t((c.from + offset) % 512);
}

TEST_F(CaptureTool, VideosCarryTheirShapeRateAndColoursAndDecodeToTheFrames) {
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed (package ffmpeg)";
    for (const VideoCase& c : videoCases) {
        std::vector<std::string> args{"movie"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("-o");
        args.push_back(std::string("@/") + c.file);
        std::string shown;
        for (const std::string& a : args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const RunResult result = run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        // Whole-number factors that do not make 4:3 say so in one line.
        const bool integer = std::find(args.begin(), args.end(), "integer") != args.end();
        const Placement& shape = c.placement;
        if (integer && shape.pictureWidth * 3 != shape.pictureHeight * 4)
            EXPECT_EQ(result.err.rfind("copperstar-capture: warning: no whole-number factors", 0),
                      0u)
                << result.err;
        else
            EXPECT_TRUE(result.err.empty()) << result.err;
        const fs::path file = dir / c.file;
        const auto probed = probe(file);
        for (const auto& [key, value] : c.probed) {
            const auto found = probed.find(key);
            EXPECT_TRUE(found != probed.end() && found->second == value)
                << key << ": " << (found != probed.end() ? found->second : "(none)") << ", not "
                << value;
        }
        const fs::path decodedPath = root / "decoded.rgb";
        ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + file.string() +
                               "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 '" +
                               decodedPath.string() + "'")
                                  .c_str()),
                  0);
        const std::vector<uint8_t> decoded = readBytes(decodedPath);
        const uint32_t frames = uint32_t(std::stoul(c.probed.at("nb_read_frames")));
        const Placement& p = c.placement;
        ASSERT_EQ(decoded.size(), std::size_t(frames) * p.width * p.height * 3);
        Nearness n;
        for (uint32_t f = 0; f < frames; ++f)
            compare(decoded.data() + std::size_t(f) * p.width * p.height * 3,
                    expectedFrame(tickOf(c, f), p), p, c.lossless, n);
        if (c.lossless) {
            EXPECT_EQ(n.largest, 0);
        } else {
            // Lossy: the colour conversion alone is within 2 levels; the codec's own error
            // keeps there nearly everywhere inside areas of one colour, and at most block
            // centres beside edges.
            EXPECT_GE(double(n.flatsNear), c.flatShare * double(n.flats));
            EXPECT_GE(double(n.centresNear), c.centreShare * double(n.centres));
        }
    }
}

// An animation's frames last whole milliseconds that add up to the intro's time, and play at
// the full rate; the WebP's frames are the scaled frames exactly.
TEST_F(CaptureTool, AnimationsKeepTheIntrosTimeInMilliseconds) {
    const uint32_t ticks = 37;
    const uint64_t introMs = (2 * uint64_t(ticks) * 17045 * 1000 + 1193180) / (2 * 1193180);
    {
        const RunResult result =
            run({"movie", "--ticks", std::to_string(ticks), "--from", "50", "--size", "640x480",
                 "--scaling", "integer", "-o", "@/ring.webp"});
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<uint8_t> bytes = readBytes(dir / "ring.webp");
        WebPData data{bytes.data(), bytes.size()};
        WebPAnimDecoderOptions options;
        ASSERT_TRUE(WebPAnimDecoderOptionsInit(&options));
        options.color_mode = MODE_RGBA;
        WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
        ASSERT_NE(decoder, nullptr);
        WebPAnimInfo info;
        ASSERT_TRUE(WebPAnimDecoderGetInfo(decoder, &info));
        EXPECT_EQ(info.canvas_width, 640u);
        EXPECT_EQ(info.canvas_height, 480u);
        EXPECT_EQ(info.loop_count, 0u);
        // Every tick changes the picture, so every frame is there; each ends at the nearest
        // millisecond of the next tick.
        const Placement p{640, 480, 0, 40, 640, 400, false};
        auto msAt = [](uint64_t t) { return (2 * t * 17045 * 1000 + 1193180) / (2 * 1193180); };
        int timestamp = 0;
        uint32_t frames = 0;
        for (; WebPAnimDecoderHasMoreFrames(decoder); ++frames) {
            uint8_t* rgba = nullptr;
            ASSERT_TRUE(WebPAnimDecoderGetNext(decoder, &rgba, &timestamp));
            EXPECT_EQ(uint64_t(timestamp), msAt(frames + 1)) << "frame " << frames;
            const std::vector<uint32_t> want = expectedFrame(50 + frames, p).canvas;
            int largest = 0;
            for (std::size_t i = 0; i < want.size(); ++i)
                for (int k = 0; k < 3; ++k)
                    largest =
                        std::max(largest, std::abs(int(rgba[4 * i + k]) - channel(want[i], k)));
            EXPECT_EQ(largest, 0) << "frame " << frames;
        }
        EXPECT_EQ(frames, ticks);
        EXPECT_EQ(uint64_t(timestamp), introMs);
        WebPAnimDecoderDelete(decoder);
    }
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed (package ffmpeg)";
    const RunResult result = run({"movie", "--ticks", std::to_string(ticks), "-o", "@/ring.png"});
    ASSERT_EQ(result.status, 0) << result.err;
    // The APNG's delays, as ffprobe reads them (in 1/100000 s).
    std::istringstream durations(commandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries frame=pkt_duration -of csv=p=0 '" +
        (dir / "ring.png").string() + "'"));
    uint64_t total = 0;
    uint32_t count = 0;
    for (uint64_t d; durations >> d; ++count) {
        EXPECT_EQ(d % 100, 0u);
        EXPECT_TRUE(d == 1400 || d == 1500) << d;
        total += d;
    }
    EXPECT_EQ(count, ticks);
    EXPECT_EQ(total, introMs * 100);
}

// An MP4 is muxed straight into where it is staged, its index then moved to the front by the
// muxer's own second pass over that file: the same bytes into a new name, over a file with two
// links (rewritten in place from its staging file) and, without unnamed files, from memory.
TEST_F(CaptureTool, AnMp4HasItsIndexInFrontWhereverItIsStaged) {
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed (package ffmpeg)";
    const std::vector<std::string> args{"movie", "--ticks", "9", "--size", "640x480", "-o"};
    auto made = [&](const std::string& name, RunSetting setting = {}) {
        std::vector<std::string> all = args;
        all.push_back("@/" + name);
        const RunResult result = run(all, setting);
        EXPECT_EQ(result.status, 0) << result.err;
        return readText(dir / name);
    };
    const std::string fresh = made("new.mp4");
    ASSERT_GT(fresh.size(), 1000u);
    const std::size_t moov = fresh.find("moov"), mdat = fresh.find("mdat");
    EXPECT_LT(moov, mdat);
    EXPECT_EQ(probe(dir / "new.mp4").at("nb_read_frames"), "9");
    { std::ofstream(dir / "linked.mp4") << std::string(3 * fresh.size(), 'x'); }
    fs::create_hard_link(dir / "linked.mp4", dir / "other");
    EXPECT_EQ(made("linked.mp4"), fresh);
    EXPECT_EQ(readText(dir / "other"), fresh);
    RunSetting noTmpfile;
    noTmpfile.environment = {"COPPERSTAR_CAPTURE_NO_TMPFILE=1"};
    EXPECT_EQ(made("memory.mp4", noTmpfile), fresh);
    EXPECT_EQ(written(), (std::set<std::string>{"new.mp4", "linked.mp4", "other", "memory.mp4"}));
}

// Only the tool's video part loads FFmpeg's and libwebp's libraries: frames, GIFs, raw movies
// and assets start without them.
TEST_F(CaptureTool, OnlyTheVideoPartLoadsTheVideoLibraries) {
    const std::string tool = commandOutput(std::string("ldd ") + COPPERSTAR_SHIPPED_CAPTURE_TOOL);
    const std::string part =
        commandOutput(std::string("ldd ") + COPPERSTAR_SHIPPED_CAPTURE_TOOL + "-video");
    ASSERT_NE(tool.find("libc.so"), std::string::npos) << tool;
    for (const char* library : {"libavcodec", "libavformat", "libswscale", "libwebp", "libx264"})
        EXPECT_EQ(tool.find(library), std::string::npos) << library;
    EXPECT_NE(part.find("libavcodec"), std::string::npos) << part;
    EXPECT_NE(part.find("libwebpmux"), std::string::npos) << part;
}

// --for web: 60 frames a second, square pixels at 1440x1080, a key frame every half second, 2
// B-frames, level 4.2, BT.709, and the title and the tool in the container. Every video, streamed
// (NUT, fragmented MP4) or not, starts at 0 though its B-frames are decoded ahead.
TEST_F(CaptureTool, TheWebPresetAndEveryVideoStartAtZero) {
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed (package ffmpeg)";
    const RunResult made = run({"movie", "--for", "web", "--ticks", "70", "-o", "@/web.mp4"});
    ASSERT_EQ(made.status, 0) << made.err;
    const fs::path web = dir / "web.mp4";
    EXPECT_EQ(commandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                            "stream=profile,level,width,height,sample_aspect_ratio,r_frame_rate,"
                            "has_b_frames,color_space,color_primaries,color_transfer:format_tags="
                            "title -of csv=p=0 '" +
                            web.string() + "'"),
              "High,1440,1080,2,1:1,42,bt709,bt709,bt709,60/1\ncopperstar\n");
    EXPECT_NE(commandOutput("ffprobe -v error -show_entries format_tags=comment -of csv=p=0 '" +
                            web.string() + "'")
                  .find("copperstar-capture "),
              std::string::npos);
    // The key frames, in the order shown: every 30th.
    std::istringstream keys(commandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                          "frame=key_frame -of csv=p=0 '" +
                                          web.string() + "'"));
    std::vector<int> at;
    int index = 0;
    for (std::string line; std::getline(keys, line);)
        if (!line.empty() && line[0] != ' ')
            at.push_back(line[0] == '1' ? index++ : -1 - index++);
    std::erase_if(at, [](int i) { return i < 0; });
    EXPECT_EQ(at, (std::vector<int>{0, 30}));
    EXPECT_EQ(index, 60); // 70 ticks at 60 frames a second

    const RunResult refused = run({"movie", "--for", "web", "--lossless", "-o", "@/w.mkv"});
    EXPECT_EQ(refused.status, 2);
    for (const char* format : {"nut", "mp4", "mkv", "mov"})
        for (const bool streamed : {true, false}) {
            SCOPED_TRACE(std::string(format) + (streamed ? ", streamed" : ""));
            const fs::path file = dir / (std::string("start.") + format);
            RunSetting setting;
            if (streamed)
                setting.standardOutput = file;
            const RunResult result =
                run({"movie", "--ticks", "9", "--size", "640x480", "--format", format, "-o",
                     streamed ? "-" : "@/start." + std::string(format)},
                    setting);
            ASSERT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(commandOutput("ffprobe -v error -show_entries format=start_time:format_tags="
                                    "title -of csv=p=0 '" +
                                    file.string() + "'"),
                      "0.000000,copperstar\n");
        }
}

// A video to standard output streams in the container --format names; a format the libraries
// lack, or a video that cannot fit, is one line, with nothing left behind.
TEST_F(CaptureTool, VideosStreamAndTheirFailuresAreOneLine) {
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed (package ffmpeg)";
    for (const char* format : {"mkv", "nut", "mp4"}) {
        SCOPED_TRACE(format);
        RunSetting setting;
        setting.standardOutput = root / (std::string("streamed.") + format);
        const RunResult result = run(
            {"movie", "--ticks", "6", "--size", "640x480", "--format", format, "-o", "-"}, setting);
        ASSERT_EQ(result.status, 0) << result.err;
        const auto probed = probe(setting.standardOutput);
        EXPECT_EQ(probed.at("codec_name"), "h264");
        EXPECT_EQ(probed.at("nb_read_frames"), "6");
    }
    RunSetting hidden;
    hidden.environment = {"COPPERSTAR_CAPTURE_HIDE_ENCODER=libx264"};
    const RunResult missing = run({"movie", "-o", "@/ring.mp4"}, hidden);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "copperstar-capture: this system's FFmpeg libraries have no encoder libx264 (for "
              ".mp4)\n");
    EXPECT_TRUE(written().empty());
    // A video far larger than the free space (by the estimate) is refused before anything.
    const RunResult huge = run({"movie", "--ticks", "4294967295", "-o", "@/ring.mkv"});
    EXPECT_EQ(huge.status, 1);
    EXPECT_NE(huge.err.find(": No space left on device (it needs 1099511628544 bytes"),
              std::string::npos)
        << huge.err;
    EXPECT_TRUE(written().empty());
}

} // namespace
} // namespace copperstar
