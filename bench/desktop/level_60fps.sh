#!/usr/bin/env bash
# Frame times of the desktop window playing a level on two cores without a graphics card, against
# the least an SDL program does to present 60 frames a second in a window of the same size.
#
# The script starts a virtual display of its own (Xvfb, on a free display number) and pins it and
# both programs to two cores (taskset -c CORES), with SDL's silent sound driver (whose thread
# still pulls the game's mix in real time). Each run, taking turns:
#   songquiz  bench_desktop_level: songquiz's window, engine and game, through the launch scene
#             by clicks into the first built-in level; once its song plays (the spectrum moving,
#             the competitors answering) every frame is recorded for SECONDS;
#   minimal   bench_sdl_minimal_window --record: clears and presents 60 frames a second, on the
#             renderer the game takes (SDL's software one without a graphics device).
# For each side, over all its runs:
#   work      a frame's own time: game time, drawing and presenting (the minimal program: its
#             clear and present), p50 / p99 / max and frames over 16.7 ms;
#   interval  time between two presented frames, p50 / p99 / max;
#   dropped   intervals over 1.5 frames (25 ms) after a run's first second: a frame the display
#             did not get in time. A frame whose picture did not change is not presented and
#             counts neither way (the report gives how many frames presented nothing).
#
# Usage: bench/desktop/level_60fps.sh [BUILD_DIR] [RUNS] [SECONDS] [CORES]
#   BUILD_DIR  a build without sanitizers holding bench_desktop_level and bench_sdl_minimal_window
#              (default build/release)
#   RUNS       runs of each side (default 3)
#   SECONDS    recorded seconds a run (default 20)
#   CORES      the cores everything is pinned to (default 0,1)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
runs=${2:-3}
seconds=${3:-20}
cores=${4:-0,1}
bin=$build/bin
for program in bench_desktop_level bench_sdl_minimal_window; do
    [ -x "$bin/$program" ] || { echo "no $bin/$program: build it first" >&2; exit 1; }
done
for tool in Xvfb taskset python3; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

xvfb_cores=$cores
source "$(dirname "$0")/virtual_display.sh"

echo "a level in the window for $seconds s, $runs runs a side, pinned to cores $cores, display :$number"
for run in $(seq "$runs"); do
    # A fresh data folder each run: the first level of a first launch.
    if ! taskset -c "$cores" "$bin/bench_desktop_level" "$work/data-$run" "$build/assets" "$seconds" \
        "$work/game-$run.txt" >"$work/game-$run.log" 2>&1; then
        echo "songquiz run $run failed:" >&2
        tail -n 20 "$work/game-$run.log" >&2
        exit 1
    fi
    if ! taskset -c "$cores" "$bin/bench_sdl_minimal_window" --record "$seconds" "$work/minimal-$run.txt" \
        >"$work/minimal-$run.log" 2>&1; then
        echo "minimal run $run failed:" >&2
        tail -n 20 "$work/minimal-$run.log" >&2
        exit 1
    fi
    echo "  run $run done"
done
grep -h "on the .* renderer" "$work"/game-1.log | sed 's/^.*window: /  songquiz window: /' | head -n 1 || true
grep -h "level recorded\|while recorded" "$work"/game-1.log | sed "s/^/  songquiz run 1: /" || true

python3 - "$work" "$runs" <<'EOF'
import sys

work, runs = sys.argv[1], int(sys.argv[2])
FRAME_MS = 1000 / 60
DROP_MS = 1.5 * FRAME_MS


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * (len(ordered) - 1) + 0.5))] if ordered else 0.0


def read(side):
    work_ms, intervals, dropped, silent = [], [], 0, 0
    for run in range(1, runs + 1):
        elapsed = 0.0
        with open(f"{work}/{side}-{run}.txt") as lines:
            for line in lines:
                work_us, interval_us = (int(field) for field in line.split())
                work_ms.append(work_us / 1000)
                if interval_us < 0:
                    silent += 1  # nothing changed, nothing presented
                    continue
                if interval_us == 0:
                    continue  # the run's first present
                interval = interval_us / 1000
                elapsed += interval
                intervals.append(interval)
                if elapsed > 1000 and interval > DROP_MS:
                    dropped += 1
    return {
        "frames": len(work_ms),
        "work": work_ms,
        "intervals": intervals,
        "over": sum(1 for value in work_ms if value > FRAME_MS),
        "dropped": dropped,
        "silent": silent,
    }


sides = {"songquiz": read("game"), "minimal": read("minimal")}
print(f"{'':10} {'frames':>7} {'work p50':>9} {'p99':>7} {'max':>7} {'>16.7':>6}"
      f" {'interval p50':>13} {'p99':>7} {'max':>7} {'dropped':>8} {'no change':>10}")
for name, side in sides.items():
    print(f"{name:10} {side['frames']:7d} {percentile(side['work'], 0.5):9.2f} {percentile(side['work'], 0.99):7.2f}"
          f" {max(side['work'] or [0]):7.2f} {side['over']:6d} {percentile(side['intervals'], 0.5):13.2f}"
          f" {percentile(side['intervals'], 0.99):7.2f} {max(side['intervals'] or [0]):7.2f} {side['dropped']:8d}"
          f" {side['silent']:10d}")
game, minimal = sides["songquiz"], sides["minimal"]
for label, key, fraction in (("work p50", "work", 0.5), ("work p99", "work", 0.99), ("interval p99", "intervals", 0.99)):
    ours, theirs = percentile(game[key], fraction), percentile(minimal[key], fraction)
    if theirs > 0:
        print(f"  ratio songquiz / minimal, {label}: {ours / theirs:.2f}")
met = percentile(game["work"], 0.99) < FRAME_MS and game["dropped"] == 0
print(f"  songquiz: work p99 under 16.7 ms and no frame dropped: {'yes' if met else 'no'}"
      f" (dropped: an interval over {DROP_MS:.1f} ms after a run's first second)")
EOF
