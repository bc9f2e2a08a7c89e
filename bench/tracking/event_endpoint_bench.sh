#!/usr/bin/env bash
# songquiz-server's event endpoint under wrk (4 threads, 64 connections): requests a second and
# p99, then whether every answered post was stored (the stored count from --dump-events against
# wrk's count of answered requests).
# Usage: bench/tracking/event_endpoint_bench.sh [BUILD_DIR]   (a build without sanitizers)
set -euo pipefail
build=${1:-build/release}
bin=$build/bin
seconds=${SECONDS_PER_RUN:-10}
for tool in curl wrk; do
    command -v "$tool" >/dev/null || { echo "event_endpoint_bench: $tool is missing (scripts/setup-deps)" >&2; exit 1; }
done

data=$(mktemp -d)
server=
trap 'kill "$server" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$data"' EXIT
source "$(dirname "$0")/../own_server.sh"
# One address posts every report: its quota is lifted, so the endpoint itself is measured.
start_own_server "$bin/songquiz-server" "$data/server.log" --db "$data/server.db" --quota-reports off

cat >"$data/event.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"eventName":"Level","userInfo":{"identifier":"com.songquiz.game","channelID":"default",'
    .. '"currentTimeMillis":"1767225600000"},"parameters":{"levelId":"12"},"atadInfoParameters":{}}'
    .. string.rep("\0", 4)
done = function(summary, latency, requests)
    io.write(string.format("answered %d\np99 %.2f ms, errors: connect %d read %d write %d timeout %d status %d\n",
        summary.requests, latency:percentile(99) / 1000, summary.errors.connect, summary.errors.read,
        summary.errors.write, summary.errors.timeout, summary.errors.status))
end
LUA
echo "== event endpoint, wrk -t4 -c64 ${seconds}s"
wrk -t 4 -c 64 -d "${seconds}s" -s "$data/event.lua" "http://127.0.0.1:$port/event" | tee "$data/wrk.out" |
    grep -E "Requests/sec|p99|Non-2xx|answered"
answered=$(sed -n 's/^answered //p' "$data/wrk.out")
kill "$server"; wait "$server" 2>/dev/null || true
stored=$("$bin/songquiz-server" --dump-events "$data/server.db" | grep -c '"framing":"short"' || true)
echo "answered $answered, stored $stored"
[ "$stored" -ge "$answered" ] || { echo "event_endpoint_bench: stored fewer than answered" >&2; exit 1; }
