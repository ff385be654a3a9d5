#!/usr/bin/env bash
# The ffmpeg recipe that `copperstar-capture movie --help` gives (and so its manual page), run as
# written (on 35 ticks instead of a full turn), twice: the video must be what the tool itself
# writes as ring.mp4 (H.264 in yuv420p with 6x6 blocks, a sample aspect of 5:6, BT.709 tags, its
# index in front, the same decoded frames by PSNR), and the second run must overwrite the first.
# Usage: ffmpeg_recipe.sh CAPTURE_TOOL. Exits 77 (skipped) where ffmpeg is missing.
set -euo pipefail
tool=$(realpath "$1")
if ! command -v ffmpeg > /dev/null || ! command -v ffprobe > /dev/null; then
    echo "ffmpeg is not installed (package ffmpeg): skipped"
    exit 77
fi
# The lines from "copperstar-capture movie --raw -o - | ffmpeg" up to the first one that does
# not end in a backslash, without their indentation. The help is read whole first: a reader
# that left early would end the tool by SIGPIPE in the middle of its text.
help=$("$tool" movie --help)
recipe=$(awk '/^ *copperstar-capture movie --raw -o - \| ffmpeg/ && !done { on = 1 }
              on { sub(/^ +/, ""); print; if ($0 !~ /\\$/) { on = 0; done = 1 } }' <<<"$help")
[ -n "$recipe" ] || { echo "no ffmpeg recipe in $tool movie --help"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command=${recipe//copperstar-capture movie/\"$tool\" movie --ticks 35}
cd "$work"
for run in 1 2; do
    eval "$command" < /dev/null > "ffmpeg-$run.log" 2>&1 || { cat "ffmpeg-$run.log"; exit 1; }
done
"$tool" movie --ticks 35 -o tool.mp4
shape() {
    ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,pix_fmt,width,height,\
sample_aspect_ratio,color_range,color_space,color_transfer,color_primaries,nb_frames \
        -of csv=p=0 "$1"
}
echo "ring.mp4: $(shape ring.mp4)"
echo "tool.mp4: $(shape tool.mp4)"
[ "$(shape ring.mp4)" = "h264,1920,1200,5:6,yuv420p,tv,bt709,bt709,bt709,35" ] &&
    [ "$(shape tool.mp4)" = "$(shape ring.mp4)" ] || { echo "expected the tool's own shape"; exit 1; }
# The index (moov) in front of the frames (mdat), as in the tool's file.
index_first() { [ "$(head -c 4096 "$1" | grep -ao 'moov\|mdat' | head -1)" = moov ]; }
index_first ring.mp4 && index_first tool.mp4 || { echo "the index is not in front"; exit 1; }
psnr=$(ffmpeg -nostdin -i ring.mp4 -i tool.mp4 -lavfi psnr -f null - 2>&1 |
    sed -n 's/.*PSNR.* average:\([^ ]*\).*/\1/p')
echo "PSNR against the tool's own: $psnr dB"
[ "$psnr" = inf ] || awk -v p="$psnr" 'BEGIN { exit !(p >= 50) }' ||
    { echo "the frames differ from the tool's own"; exit 1; }
