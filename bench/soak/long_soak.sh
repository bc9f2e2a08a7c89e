#!/usr/bin/env bash
# A long run of the bot against the reference servers, watched from outside through /proc:
# resident memory, threads and open descriptors of the game, sampled ten times a second. Prints them
# at the start, after the warm-up (the first fifth of the run) and at the end, and the growth of
# resident memory after the warm-up (the figure to keep under 5 MB).
# Usage: bench/soak/long_soak.sh [BUILD_DIR] [LEVELS] [SEED]
#   BUILD_DIR  a RelWithDebInfo build without sanitizers (default build/release)
#   LEVELS     levels the bot plays (default 500)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
levels=${2:-500}
seed=${3:-1}
for program in songquiz songquiz-server; do
    [ -x "$build/bin/$program" ] || { echo "no $build/bin/$program: build it first" >&2; exit 1; }
done

work=$(mktemp -d)
server=""
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/bin/songquiz-server" --port 0 --db "$work/server.db" >"$work/server.log" 2>&1 &
server=$!
port=""
for _ in $(seq 200); do
    port=$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log" | head -1)
    [ -n "$port" ] && break
    sleep 0.05
done
[ -n "$port" ] || { echo "the server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }

"$build/bin/songquiz" --headless --fast --autoplay "$levels" --seed "$seed" --data-dir "$work/data" \
    --setting "serverHost=http://127.0.0.1:$port" >"$work/summary.json" 2>"$work/game.log" &
game=$!
: >"$work/samples"
while kill -0 "$game" 2>/dev/null; do
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$game/status" 2>/dev/null || true)
    threads=$(ls "/proc/$game/task" 2>/dev/null | wc -l)
    fds=$(ls "/proc/$game/fd" 2>/dev/null | wc -l)
    [ -n "$rss" ] && echo "$(date +%s.%N) $rss $threads $fds" >>"$work/samples"
    sleep 0.1
done
wait "$game" || { echo "the game failed:" >&2; tail -20 "$work/game.log" >&2; exit 1; }
echo "summary: $(cat "$work/summary.json")"
python3 - "$work/samples" <<'PY'
import sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
if len(rows) < 5:
    sys.exit("too few samples: the run was too short to watch")
warm = rows[len(rows) // 5]
# The last samples may catch the game tearing down (threads joined, songs freed): the end is the
# last sample taken while it still ran all its threads.
running = [r for r in rows if r[2] >= warm[2]]
end = running[-1] if running else rows[-1]
after = rows[len(rows) // 5:]
peak = max(r[1] for r in after)
def show(name, r):
    print(f"{name:>9}: {r[1] / 1024:7.1f} MB resident, {int(r[2])} threads, {int(r[3])} descriptors")
show("start", rows[0])
show("warmed up", warm)
show("end", end)
print(f"resident growth after warm-up: {(end[1] - warm[1]) / 1024:+.1f} MB (peak {peak / 1024:.1f} MB), "
      f"threads {int(end[2] - warm[2]):+d}, descriptors {int(end[3] - warm[3]):+d}, "
      f"{len(rows)} samples over {rows[-1][0] - rows[0][0]:.0f} s")
PY
