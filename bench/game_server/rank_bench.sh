#!/usr/bin/env bash
# The rank route over many players: one client repeating POST /redpacket/rank (wrk, one
# connection, a random player of the table each time) against a songquiz-server whose database
# holds 1k, 100k and 1M players (or the counts given). Prints, per count and list (1: furthest
# level, 2: levels gained this week), requests/s, p50 and p99.
#
# Each database is made once in the game server's first table layout, as a server that has
# run for a while leaves it: 90% of the players have passed 1..500 levels, 60% of those moved
# this week. Every run gets a fresh copy, so a server that upgrades the layout on its first start
# (timed apart, as "start") measures the same rows as one that does not.
#
# Usage: bench/game_server/rank_bench.sh [BUILD_DIR] [COUNT...]   (default build/release)
#   env: SERVER=path/to/songquiz-server (another build to compare), DURATION=5s,
#        SERVER_CPUS=4-7 WRK_CPUS=0-3 (pinned with taskset)
set -euo pipefail
build=${1:-build/release}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 100000 1000000)
binary=${SERVER:-$build/bin/songquiz-server}
duration=${DURATION:-5s}
server_cpus=${SERVER_CPUS:-4-7}
wrk_cpus=${WRK_CPUS:-0-3}
for tool in curl wrk taskset python3; do
    command -v "$tool" >/dev/null || { echo "rank_bench: $tool is missing (scripts/setup-deps)" >&2; exit 1; }
done
[ -x "$binary" ] || { echo "rank_bench: no $binary (build the release preset)" >&2; exit 1; }

work=$(mktemp -d)
server=
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
source "$(dirname "$0")/../own_server.sh"

make_players() { # COUNT FILE
    python3 - "$1" "$2" <<'PY'
import datetime, random, sqlite3, sys
count, path = int(sys.argv[1]), sys.argv[2]
db = sqlite3.connect(path)
db.executescript("""
CREATE TABLE schema_versions (owner TEXT PRIMARY KEY NOT NULL, version INTEGER NOT NULL);
INSERT INTO schema_versions VALUES ('game server', 1);
CREATE TABLE gs_players (id INTEGER PRIMARY KEY AUTOINCREMENT, udid TEXT UNIQUE NOT NULL,
    song_type INTEGER NOT NULL DEFAULT 0, best_level INTEGER NOT NULL DEFAULT 0);
CREATE TABLE gs_week (player INTEGER NOT NULL, week TEXT NOT NULL, base INTEGER NOT NULL, PRIMARY KEY (player, week));
CREATE TABLE gs_wheel (udid TEXT NOT NULL, day TEXT NOT NULL, spins INTEGER NOT NULL, cash REAL NOT NULL, PRIMARY KEY (udid, day));
""")
today = datetime.datetime.now(datetime.timezone.utc).date()
week = (today - datetime.timedelta(days=today.weekday())).isoformat()
random.seed(7)
players, weeks = [], []
for n in range(1, count + 1):
    best = 0 if random.random() < 0.1 else random.randint(1, 500)
    players.append((n, f"bench-{n}", best))
    if best and random.random() < 0.6:
        weeks.append((n, week, best - random.randint(1, best)))
db.executemany("INSERT INTO gs_players (id, udid, best_level) VALUES (?, ?, ?)", players)
db.executemany("INSERT INTO gs_week (player, week, base) VALUES (?, ?, ?)", weeks)
db.commit()
PY
}

cat >"$work/rank.lua" <<'LUA'
local players = tonumber(os.getenv("PLAYERS"))
local list = os.getenv("LIST")
math.randomseed(11)
request = function()
    local body = string.format('{"userID":%d,"rankType":%s}', 10000 + math.random(players), list) .. string.rep("\0", 4)
    return wrk.format("POST", "/redpacket/rank", nil, body)
end
done = function(summary, latency, requests)
    io.write(string.format("p50 %.3f\np99 %.3f\nbad %d\n", latency:percentile(50) / 1000, latency:percentile(99) / 1000,
        summary.errors.status + summary.errors.connect + summary.errors.read + summary.errors.timeout))
end
LUA

printf '#!/bin/sh\nexec taskset -c %s %s "$@"\n' "$server_cpus" "$(realpath "$binary")" >"$work/pinned-server"
chmod +x "$work/pinned-server"
echo "machine: $(nproc) cores, $(uptime | sed 's/.*load average/load average/'); server $binary on cores $server_cpus, wrk on $wrk_cpus"
for count in "${counts[@]}"; do
    make_players "$count" "$work/players-$count.db"
    cp "$work/players-$count.db" "$work/run.db"
    started=$(date +%s%N)
    start_own_server "$work/pinned-server" "$work/server.log" --db "$work/run.db"
    echo "== $count players (start $(( ($(date +%s%N) - started) / 1000000 )) ms)"
    printf '{"userID":10001,"rankType":1}\0\0\0\0' | curl -sf -o /dev/null --data-binary @- "http://127.0.0.1:$port/redpacket/rank" \
        || { echo "rank_bench: the server does not answer the rank route (see $work/server.log)" >&2; exit 1; }
    for list in 1 2; do
        out=$(PLAYERS=$count LIST=$list taskset -c "$wrk_cpus" wrk -t 1 -c 1 -d "$duration" -s "$work/rank.lua" "http://127.0.0.1:$port")
        [ "$(awk '/^bad / { print $2 }' <<<"$out")" = 0 ] || echo "rank_bench: failed or non-2xx replies" >&2
        printf 'list %s: %8.0f req/s  p50 %8.3f ms  p99 %8.3f ms\n' "$list" "$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out")" \
            "$(awk '/^p50 / { print $2 }' <<<"$out")" "$(awk '/^p99 / { print $2 }' <<<"$out")"
    done
    kill "$server"
    wait "$server" 2>/dev/null || true
    server=
    rm -f "$work/run.db" "$work/run.db-wal" "$work/run.db-shm"
done
