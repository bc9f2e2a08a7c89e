#!/usr/bin/env bash
# The desktop window against the least an SDL program does, on one virtual display this script
# starts (Xvfb), with SDL's silent sound driver:
#   cold start  from launch to the first presented frame (the minimal program showing one line of
#               text), each program printing a line when it has presented (median of RUNS runs,
#               the two programs taking turns);
#   idle CPU    processor time (user + system, from /proc) over 10 s: the game on its home panel
#               (bench_desktop_idle: songquiz's window, engine and game, through the launch scene
#               by clicks), in front and after it lost the focus, against the minimal program
#               presenting 60 frames a second.
#
# Usage: bench/desktop/window_vs_sdl.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a build without sanitizers holding songquiz, bench_sdl_minimal_window and
#              bench_desktop_idle (default build/release)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
runs=${2:-7}
bin=$build/bin
for program in songquiz bench_sdl_minimal_window bench_desktop_idle; do
    [ -x "$bin/$program" ] || { echo "no $bin/$program: build it first" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is needed (scripts/setup-deps installs it)" >&2; exit 1; }

source "$(dirname "$0")/virtual_display.sh"

# The minimal program's first frame shows a line in the font the game finds for its texts.
font=$(fc-match -f '%{file}' ':lang=zh-cn')
[ -f "$font" ] || { echo "no Chinese font for the minimal window's text (fc-match :lang=zh-cn)" >&2; exit 1; }

now_ns() { date +%s%N; }

# Milliseconds from launch to the line "first frame presented"; the program is then ended.
time_to_first_frame() {
    local start line pid
    start=$(now_ns)
    coproc PROGRAM { exec "$@" 2>&1; }
    pid=$PROGRAM_PID
    while IFS= read -r line <&"${PROGRAM[0]}"; do
        if [[ $line == *"first frame presented"* ]]; then
            echo $(( ($(now_ns) - start) / 1000000 ))
            kill -TERM "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            return 0
        fi
    done
    wait "$pid" 2>/dev/null || true
    echo "no first frame from $1" >&2
    return 1
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "cold start to the first presented frame, $runs runs each (ms):"
game_times=()
minimal_times=()
for run in $(seq "$runs"); do
    # A fresh data folder each run: a first launch, the coldest start a player has.
    game_times+=("$(time_to_first_frame "$bin/songquiz" --data-dir "$work/data-$run" --assets "$build/assets")")
    minimal_times+=("$(time_to_first_frame "$bin/bench_sdl_minimal_window" --text "$font")")
done
game_median=$(printf '%s\n' "${game_times[@]}" | median)
minimal_median=$(printf '%s\n' "${minimal_times[@]}" | median)
echo "  songquiz        ${game_times[*]}  median $game_median"
echo "  minimal window  ${minimal_times[*]}  median $minimal_median"
awk -v a="$game_median" -v b="$minimal_median" 'BEGIN { printf "  ratio %.2f (at most 2)\n", a / b }'

ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Processor seconds a running program spends over 10 s, from when it printed the given line.
idle_cpu() {
    local marker=$1 line pid before after
    shift
    coproc IDLE { exec "$@" 2>&1; }
    pid=$IDLE_PID
    while IFS= read -r line <&"${IDLE[0]}"; do
        [[ $line == *"$marker"* ]] && break
    done
    # Let start-up work (decoding, the config) finish before measuring.
    sleep 2
    before=$(cpu_ticks "$pid")
    sleep 10
    after=$(cpu_ticks "$pid")
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v t=$((after - before)) -v hz="$ticks_per_second" 'BEGIN { printf "%.2f", t / hz }'
}

echo "processor time over 10 s idle (s):"
game_cpu=$(idle_cpu "home panel idle" "$bin/bench_desktop_idle" "$work/idle-data" "$build/assets")
background_cpu=$(idle_cpu "home panel in the background" "$bin/bench_desktop_idle" "$work/background-data" \
    "$build/assets" --background)
minimal_cpu=$(idle_cpu "first frame presented" "$bin/bench_sdl_minimal_window" --keep-presenting)
waiting_cpu=$(idle_cpu "first frame presented" "$bin/bench_sdl_minimal_window" --wait-events)
echo "  songquiz home panel          $game_cpu"
echo "  songquiz in the background   $background_cpu (a share of one core: $(awk -v c="$background_cpu" 'BEGIN { printf "%.1f%%", c * 10 }'))"
echo "  minimal window at 60 fps     $minimal_cpu"
echo "  minimal window in WaitEvent  $waiting_cpu"
awk -v a="$game_cpu" -v b="$minimal_cpu" 'BEGIN { if (b > 0) printf "  ratio to the 60 fps window %.2f (at most 2)\n", a / b }'
awk -v a="$game_cpu" -v b="$waiting_cpu" 'BEGIN { if (b > 0) printf "  ratio to the waiting window %.2f\n", a / b; else print "  the waiting window took no measurable time" }'
