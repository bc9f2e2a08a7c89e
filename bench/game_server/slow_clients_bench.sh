#!/usr/bin/env bash
# songquiz-server's level endpoint under wrk (64 connections) with no other clients, and again
# while 30 slow clients hold connections open, each sending one byte of a never-ending request
# head a second. Then how long the server takes to stop on SIGTERM with the slow clients still
# connected.
# Usage: bench/game_server/slow_clients_bench.sh [BUILD_DIR]   (a build without sanitizers)
set -euo pipefail
build=${1:-build/release}
bin=$build/bin
seconds=${SECONDS_PER_RUN:-10}
slow=${SLOW_CLIENTS:-30}
for tool in curl wrk python3; do
    command -v "$tool" >/dev/null || { echo "slow_clients_bench: $tool is missing (scripts/setup-deps)" >&2; exit 1; }
done

data=$(mktemp -d)
server=
holder=
trap 'kill $server $holder 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$data"' EXIT
source "$(dirname "$0")/../own_server.sh"
start_own_server "$bin/songquiz-server" "$data/server.log" --db "$data/server.db"

user=$(printf '{"deviceudid":"bench"}\0\0\0\0' | curl -s --data-binary @- "http://127.0.0.1:$port/redpacket/song/get/user" |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["userID"])')
cat >"$data/level.lua" <<LUA
wrk.method = "POST"
wrk.body = '{"userID":$user,"passID":5,"type":1}' .. string.rep("\0", 4)
done = function(summary, latency, requests)
    io.write(string.format("p99 %.2f ms, errors: connect %d read %d write %d timeout %d status %d\n",
        latency:percentile(99) / 1000, summary.errors.connect, summary.errors.read, summary.errors.write,
        summary.errors.timeout, summary.errors.status))
end
LUA
level() { wrk -t 4 -c 64 -d "${seconds}s" -s "$data/level.lua" "http://127.0.0.1:$port/redpacket/song/guess/list" |
    grep -E "Requests/sec|p99|Non-2xx"; }

echo "== level endpoint, wrk -c64 ${seconds}s, no other clients"
level

# Each slow client starts a request head and adds a byte a second; it reconnects when the
# server closes it (the request deadline), so $slow connections are held the whole time.
python3 - "$port" "$slow" >"$data/holder.log" 2>&1 <<'PY' &
import socket, sys, time
port, count = int(sys.argv[1]), int(sys.argv[2])
def start():
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /status HTTP/1.1\r\nX-Slow: ")
    return s
held = [start() for _ in range(count)]
while True:
    time.sleep(1)
    for i, s in enumerate(held):
        try:
            s.sendall(b"a")
        except OSError:
            s.close()
            held[i] = start()
PY
holder=$!
sleep 2
echo "== level endpoint, wrk -c64 ${seconds}s, $slow slow clients connected"
level

start=$(date +%s%N)
kill -TERM "$server"
wait "$server" || true
echo "== SIGTERM to exit with $slow slow clients connected: $(( ($(date +%s%N) - start) / 1000000 )) ms"
