// Movies as videos and animations through FFmpeg's libraries (libavformat, libavcodec,
// libswscale) and libwebp's animation encoder: the frame's size and the picture's place in it,
// the times of the frames, and the encoders.
//
// Every frame is the intro's 320x200 picture scaled by the desktop program's own scaler
// (picture/screen_scaler.h) into its place in the stored frame (black around it), then converted:
//
//   format                 codec, pixels                    default size, sample aspect
//   ---------------------  -------------------------------  -------------------------------
//   .mp4 .mov .mkv .nut    H.264 (libx264), yuv420p, CRF 12  1920x1200 (6x6 blocks), 5:6
//   .webm                  VP9 (libvpx-vp9), yuv420p, CRF 12 1920x1200 (6x6 blocks), 5:6
//   --lossless .mkv .nut   FFV1, RGB                        320x200, 5:6
//   --lossless .mp4 .mov   H.264 4:4:4 lossless (libx264rgb) 320x200, 5:6
//   --lossless .webm       VP9 lossless, planar RGB          960x600 (3x3 blocks), 5:6 (WebM
//                                                           stores the shown size in pixels)
//   .webp                  WebP lossless animation (libwebp) 640x480, square pixels
//   .png                   APNG (libavcodec's encoder), RGB  640x480, square pixels
//
// A video's time base is one tick at the timer's exact rate (1193180/17045 Hz, times the
// step), or 1/50 or 1/60 s with --fps; an animation's frames last whole milliseconds, each
// ending at the nearest millisecond of its end, so that together they last the intro's time.
// The bytes go through the output's OutputFile: straight as they come to a pipe or device
// (Matroska, NUT and WebM stream; MP4 and MOV are then fragmented), otherwise into the file they
// are staged in as they are encoded, which the muxer may go back over (an MP4's index is put in
// front by libavformat's own second pass over that file), so that memory does not grow with the
// length. Only an output staged nowhere but memory holds its bytes there; a WebP animation is
// assembled by libwebp in memory.
#pragma once

#include <cstdint>
#include <string>

#include "options.h"

namespace copperstar::capture {

// The stored frame, and the picture's rectangle in it.
struct VideoGeometry {
    int width = 0;
    int height = 0;
    int pictureX = 0;
    int pictureY = 0;
    int pictureWidth = 0;
    int pictureHeight = 0;
    bool blend = false; // the sharp scaler's blended boundaries
    int aspectNum = 1;  // the sample (pixel) aspect ratio
    int aspectDen = 1;
    bool chroma420 = false;
};

VideoGeometry videoGeometry(const Options& options);

// The frames of a video: how many, the tick each shows (as an offset from --from), and the
// time base of one frame in seconds (num / den).
struct VideoTiming {
    uint64_t frames = 0;
    uint64_t frameNum = 1;
    uint64_t frameDen = 1;
};

VideoTiming videoTiming(const Options& options);
uint64_t tickOffsetOfFrame(const Options& options, uint64_t frame);
// The millisecond at which frame `frame` starts (frame == frames: the end of the last one).
uint64_t millisecondOfFrame(const Options& options, const VideoTiming& timing, uint64_t frame);

int runVideoMovie(const Options& options);

} // namespace copperstar::capture
