#!/usr/bin/env bash
# Levels from the game server, measured against ordinary tools on the same files and machine:
#   1. a level's song from reply to ready (download + decode) against `curl | mpg123` (the decoding library's own
#      command, float output) on it;
#   2. songquiz-server against nginx answering the same bytes, under wrk (10 s, 64 connections, run by
#      run), on the level endpoint (the same level again, and players walking levels they have not
#      passed, as the game asks for them) and on a song file: vs_nginx.sh, pinned;
#   3. the game's frame times while songs download in the background.
# Usage: bench/game_server/levels_bench.sh [BUILD_DIR]   (a RelWithDebInfo build without sanitizers)
set -euo pipefail
build=${1:-build/release}
bin=$build/bin
runs=${RUNS:-10}
for tool in curl mpg123; do
    command -v "$tool" >/dev/null || { echo "levels_bench: $tool is missing (scripts/setup-deps)" >&2; exit 1; }
done

data=$(mktemp -d)
server=
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$data"' EXIT
source "$(dirname "$0")/../own_server.sh"
start_own_server "$bin/songquiz-server" "$data/server.log" --db "$data/server.db"

url="http://127.0.0.1:$port/songs/1/5.mp3"
echo "== 1. reply to song ready ($url)"
"$bin/bench_levels" ready "$url" "$runs"
times=()
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    curl -s "$url" | mpg123 -q -e f32 -s - >/dev/null
    times+=($(( ($(date +%s%N) - start) / 1000 )))
done
printf '%s\n' "${times[@]}" | sort -n | awk -v runs="$runs" \
    '{ t[NR] = $1 } END { printf "curl | mpg123: median %.1f ms, best %.1f ms over %d runs\n", t[int((NR + 1) / 2)] / 1000, t[1] / 1000, runs }'

echo "== 2. songquiz-server against nginx under wrk, the level endpoint and a song file"
"$(dirname "$0")/vs_nginx.sh" "$build"

echo "== 3. frame time under background downloads"
"$bin/bench_levels" frames
