#!/usr/bin/env bash
# Peak resident memory of the bot playing levels, as the kernel counts it (the maximum resident
# set /usr/bin/time reports), for one build or two builds side by side, then of the window
# playing a level on a virtual display. With two builds the runs
# alternate, so both see the same machine; each is played on the built-in levels and against a
# reference game server on loopback (where the songs are downloaded and cached). Beside it, from
# the same runs, what holding less may cost: the bot's frame work (p99, and the audio mixing's
# share) and the wall time from the tap that opens a level to its song's first sample.
#
# Usage: bench/memory_bench.sh [BUILD_DIR [BASE_BUILD_DIR]] [RUNS] [LEVELS]
#   BUILD_DIR       a RelWithDebInfo build without sanitizers holding songquiz, songquiz-server
#                   and bench_desktop_level (default build/release)
#   BASE_BUILD_DIR  a second build to compare with (for example of the commit before a change)
#   RUNS            runs of each build and mode (default 3)
#   LEVELS          levels the bot plays each run (default 50)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
builds=()
while [ $# -gt 0 ] && [ -d "$1" ]; do
    builds+=("$(cd "$1" && pwd)")
    shift
done
[ ${#builds[@]} -gt 0 ] || builds=("$root/build/release")
runs=${1:-3}
levels=${2:-50}
for build in "${builds[@]}"; do
    [ -x "$build/bin/songquiz" ] || { echo "no $build/bin/songquiz: build the songquiz target first" >&2; exit 1; }
done
server=${builds[0]}/bin/songquiz-server
[ -x "$server" ] || { echo "no $server: build the songquiz-server target first" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
xvfb_pid=
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

"$server" --port 0 >"$work/server.log" 2>&1 &
server_pid=$!
port=
for _ in $(seq 300); do
    port=$(grep -oE '127\.0\.0\.1:[0-9]+' "$work/server.log" | head -1 | cut -d: -f2 || true)
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "the game server did not say where it listens:" >&2; cat "$work/server.log" >&2; exit 1; }

# Prints the peak resident set of one run in kB.
peak() {
    local build=$1 mode=$2 run=$3 index=$4
    local settings=(--setting Release=false)
    [ "$mode" = server ] && settings=(--setting "serverHost=http://127.0.0.1:$port")
    /usr/bin/time -f '%M' -o "$work/time.txt" "$build/bin/songquiz" --headless --autoplay "$levels" --seed "$run" --fast \
        --data-dir "$work/data-$mode-$run-$RANDOM" "${settings[@]}" >"$work/summary.json" 2>"$work/log.txt"
    python3 - "$work/summary.json" "$work/log.txt" >>"$work/frames-$mode-$index" <<'PY'
import json, re, statistics, sys
summary = json.load(open(sys.argv[1]))
starts = [float(m.group(1)) for m in re.finditer(r"([0-9.]+) ms from the tap to the song's first sample", open(sys.argv[2]).read())]
print(summary["frame_us_p99"], summary["mix_us_p99"], statistics.median(starts) if starts else "nan")
PY
    cat "$work/time.txt"
}

for mode in builtin server; do
    declare -A results=()
    for run in $(seq "$runs"); do
        for index in "${!builds[@]}"; do
            results[$index]+="$(peak "${builds[$index]}" "$mode" "$run" "$index") "
        done
    done
    for index in "${!builds[@]}"; do
        python3 - "$mode" "${builds[$index]}" ${results[$index]} <<'PY'
import statistics, sys
mode, build, values = sys.argv[1], sys.argv[2], [int(v) / 1024 for v in sys.argv[3:]]
print(f"{mode:8} {build}: peak RSS median {statistics.median(values):.1f} MB, max {max(values):.1f} MB "
      f"over {len(values)} runs of the bot")
PY
        python3 - "$mode" "$work/frames-$mode-$index" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[2])]
median = lambda column: statistics.median(float(row[column]) for row in rows)
print(f"{sys.argv[1]:8}   medians of the runs: frame p99 {median(0):.1f} us (mixing p99 {median(1):.1f} us), "
      f"tap to the song's first sample {median(2):.1f} ms")
PY
    done
    if [ ${#builds[@]} -eq 2 ]; then
        python3 - "$mode" ${results[0]} -- ${results[1]} <<'PY'
import statistics, sys
args = sys.argv[2:]
split = args.index("--")
new, base = [int(v) for v in args[:split]], [int(v) for v in args[split + 1:]]
print(f"{sys.argv[1]:8} ratio of medians, first build to second: {statistics.median(new) / statistics.median(base):.2f}")
PY
    fi
    unset results
done

# The window: songquiz's window, engine and game playing the first built-in level for 8 s on a
# virtual display (bench_desktop_level), with the renderer the game picks on this machine.
if ! command -v Xvfb >/dev/null; then
    echo "window: skipped, Xvfb is needed (scripts/setup-deps installs it)"
    exit 0
fi
exec {ready}<> <(:)
Xvfb -displayfd "$ready" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 number <&"$ready" || { echo "Xvfb did not start" >&2; exit 1; }
declare -A windows=()
for run in $(seq "$runs"); do
    for index in "${!builds[@]}"; do
        build=${builds[$index]}
        [ -x "$build/bin/bench_desktop_level" ] || { echo "no $build/bin/bench_desktop_level: build it first" >&2; exit 1; }
        DISPLAY=":$number" SDL_AUDIODRIVER=dummy /usr/bin/time -f '%M' -o "$work/time.txt" \
            "$build/bin/bench_desktop_level" "$work/window-$run-$index" "$build/assets" 8 "$work/window-frames.txt" \
            >/dev/null 2>"$work/window-log.txt" || { cat "$work/window-log.txt" >&2; exit 1; }
        windows[$index]+="$(cat "$work/time.txt") "
    done
done
for index in "${!builds[@]}"; do
    python3 - "${builds[$index]}" ${windows[$index]} <<'PY'
import statistics, sys
values = [int(v) / 1024 for v in sys.argv[2:]]
print(f"window   {sys.argv[1]}: peak RSS median {statistics.median(values):.1f} MB, max {max(values):.1f} MB "
      f"over {len(values)} runs of a level in the window")
PY
done
