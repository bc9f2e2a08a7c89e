#!/usr/bin/env bash
# Whole-process MP3 decoding of one file, the game's decoder (sq_decode) side by side with
#   - `mpg123 -s` (the same library's own command), both writing signed 16-bit samples, and
#   - ffmpeg, both writing 32-bit floats, with ffmpeg's start-up alone (a 10 ms input) beside it,
# alternating run by run so both see the same machine; medians and their ratio are printed.
#
# Usage: bench/decode_vs_ffmpeg.sh [BUILD_DIR] [MP3_FILE] [RUNS]
#   BUILD_DIR  a release build with sq_decode and the generated assets (default build/release)
#   MP3_FILE   file to decode (default: the first 30 s of the background music when ffmpeg can
#              cut it, else the whole background music)
#   RUNS       runs of each command (default 30)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
decoder=$build/bin/sq_decode
runs=${3:-30}
[ -x "$decoder" ] || { echo "no $decoder: build the sq_decode target first" >&2; exit 1; }
have() { command -v "$1" >/dev/null; }
have mpg123 || have ffmpeg || { echo "mpg123 or ffmpeg is needed for the comparison" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
music=$build/assets/Sounds/BGM_Game.mp3
if [ -n "${2:-}" ]; then
    file=$2
elif have ffmpeg; then
    file=$work/thirty_seconds.mp3
    ffmpeg -v error -i "$music" -t 30 -c copy "$file"
else
    file=$music
fi

# Milliseconds of one run of a command, its output thrown away.
elapsed() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(( (end - start) / 1000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f", m / 1000 }'; }

# Runs two commands alternately and prints both medians (ms) and the ratio of the first to the second.
race() {
    local name_a=$1 name_b=$2; shift 2
    local -a a b
    local split
    for ((split = 1; split <= $#; split++)); do [ "${!split}" = "--" ] && break; done
    a=("${@:1:split-1}")
    b=("${@:split+1}")
    "${a[@]}" >/dev/null 2>&1 && "${b[@]}" >/dev/null 2>&1 # warm the caches
    : >"$work/a"; : >"$work/b"
    for _ in $(seq "$runs"); do
        elapsed "${a[@]}" >>"$work/a"
        elapsed "${b[@]}" >>"$work/b"
    done
    local ma mb
    ma=$(median <"$work/a"); mb=$(median <"$work/b")
    echo "$name_a ${ma} ms, $name_b ${mb} ms: ratio $(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.2f", a / b }')x"
}

echo "file: $file"
if have mpg123; then
    # Both must produce the same number of samples, or the race is not the same race.
    echo "16-bit output bytes: sq_decode $("$decoder" --s16 "$file" 2>/dev/null | wc -c), mpg123 $(mpg123 -q -s "$file" 2>/dev/null | wc -c)"
    race "sq_decode --s16" "mpg123 -s" "$decoder" --s16 "$file" -- mpg123 -q -s "$file"
fi
if have ffmpeg; then
    echo "float output bytes: sq_decode $("$decoder" "$file" 2>/dev/null | wc -c), ffmpeg $(ffmpeg -v error -i "$file" -f f32le - | wc -c)"
    race "sq_decode" "ffmpeg" "$decoder" "$file" -- ffmpeg -v error -i "$file" -f f32le -
    ffmpeg -v error -i "$file" -t 0.01 -c copy "$work/ten_ms.mp3"
    race "sq_decode (10 ms input)" "ffmpeg (10 ms input, its start-up)" \
        "$decoder" "$work/ten_ms.mp3" -- ffmpeg -v error -i "$work/ten_ms.mp3" -f f32le -
fi
