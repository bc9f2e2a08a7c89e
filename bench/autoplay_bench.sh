#!/usr/bin/env bash
# Whole-process figures of the song level, from the bot playing levels on frames run back to
# back: the work of a frame while a level is on screen (median and 99th percentile, no
# rendering), whole and taken apart into game logic and the null device's audio mixing; the
# peak resident memory of the run; and the wall time from the tap on the start (or next-level)
# button to the first sample of the level's song.
#
# The built-in levels are played, so no game server is needed.
# Usage: bench/autoplay_bench.sh [BUILD_DIR] [LEVELS] [SEED]
#   BUILD_DIR  a RelWithDebInfo build without sanitizers (default build/release)
#   LEVELS     levels the bot plays (default 50)
#   SEED       the run's seed (default 1)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
levels=${2:-50}
seed=${3:-1}
game=$build/bin/songquiz
[ -x "$game" ] || { echo "no $game: build the songquiz target first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$game" --headless --autoplay "$levels" --seed "$seed" --fast --data-dir "$work/data" --setting Release=false \
    >"$work/summary.json" 2>"$work/log.txt"
echo "summary: $(cat "$work/summary.json")"
python3 - "$work/summary.json" "$work/log.txt" <<'PY'
import json, re, statistics, sys
summary = json.load(open(sys.argv[1]))
print(f"frame: median {summary['frame_us_median']} us, p99 {summary['frame_us_p99']} us")
print(f"  game logic: median {summary['logic_us_median']} us, p99 {summary['logic_us_p99']} us")
print(f"  audio mixing (null device): median {summary['mix_us_median']} us, p99 {summary['mix_us_p99']} us")
print(f"peak RSS: {summary['peak_rss_kb'] / 1024:.1f} MB")
latencies = [float(m.group(1)) for m in re.finditer(r"([0-9.]+) ms from the tap to the song's first sample", open(sys.argv[2]).read())]
if latencies:
    latencies.sort()
    print(f"tap to first sample over {len(latencies)} level starts: median {statistics.median(latencies):.2f} ms, "
          f"max {latencies[-1]:.2f} ms")
PY
