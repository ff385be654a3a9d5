#!/usr/bin/env bash
# The ffmpeg recipe that `copperstar-capture movie --help` gives (and so its manual page), run as
# written (on 35 ticks instead of a full turn), twice: the video must be H.264 in yuv420p with
# 6x6 blocks, and the second run must overwrite the first.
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
shape=$(ffprobe -v error -select_streams v:0 \
    -show_entries stream=codec_name,pix_fmt,width,height,nb_frames -of csv=p=0 ring.mp4)
echo "ring.mp4: $shape"
[ "$shape" = "h264,1920,1200,yuv420p,35" ] || { echo "expected h264,1920,1200,yuv420p,35"; exit 1; }
