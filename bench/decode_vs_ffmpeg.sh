#!/usr/bin/env bash
# Whole-process MP3 decoding: the game's decoder (sq_decode) against ffmpeg on the same
# 30-second file, both writing 32-bit float samples to /dev/null. Uses hyperfine when it is
# installed, else times a few runs of each with `date`.
#
# Usage: bench/decode_vs_ffmpeg.sh [BUILD_DIR] [MP3_FILE]
#   BUILD_DIR  a Release build with sq_decode and the generated assets (default build/release)
#   MP3_FILE   file to decode (default: the first 30 s of the generated background music,
#              cut by ffmpeg without re-encoding)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
decoder=$build/bin/sq_decode
[ -x "$decoder" ] || { echo "no $decoder: build the sq_decode target first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed for the comparison" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -ge 2 ]; then
    file=$2
else
    file=$work/thirty_seconds.mp3
    ffmpeg -v error -i "$build/assets/Sounds/BGM_Game.mp3" -t 30 -c copy "$file"
fi

# Both must produce the same number of samples, or the race is not the same race.
ours=$("$decoder" "$file" 2>/dev/null | wc -c)
theirs=$(ffmpeg -v error -i "$file" -f f32le - | wc -c)
echo "output bytes: sq_decode $ours, ffmpeg $theirs"

if command -v hyperfine >/dev/null; then
    hyperfine --warmup 3 --runs 30 --output=null -N \
        --command-name sq_decode "$decoder $file" \
        --command-name ffmpeg "ffmpeg -v error -i $file -f f32le -"
else
    runs=20
    for name in sq_decode ffmpeg; do
        start=$(date +%s%N)
        for _ in $(seq $runs); do
            if [ $name = sq_decode ]; then "$decoder" "$file" >/dev/null 2>&1; else ffmpeg -v error -i "$file" -f f32le - >/dev/null; fi
        done
        end=$(date +%s%N)
        echo "$name: $(( (end - start) / runs / 1000000 )) ms per run ($runs runs)"
    done
fi
