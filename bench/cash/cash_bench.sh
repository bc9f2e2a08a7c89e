#!/usr/bin/env bash
# The cash server under wrk on loopback, 32 connections, 10 s each:
#   1. look-ups: players asking whether a red packet is due (look/ad), a few thousand players over and over;
#   2. opens: each request pair is a new player asking (and being offered one) and then opening it; the
#      figure to compare is credited opens/s, the opens whose reply credited a red packet.
# Then the ledger is checked: its sum must equal the balances, and the credits the opens were answered with (less
# those whose replies were still on the way when wrk stopped: at most one per connection).
# Usage: bench/cash/cash_bench.sh [BUILD_DIR]   (a release build: cmake --build --preset release --target songquiz-server)
set -euo pipefail
build=${1:-build/release}
bin=$build/bin
seconds=${SECONDS_EACH:-10}
for tool in curl wrk sqlite3; do
    command -v "$tool" >/dev/null || { echo "cash_bench: $tool is missing" >&2; exit 1; }
done

data=$(mktemp -d)
server=
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$data"' EXIT
source "$(dirname "$0")/../own_server.sh"
# Every open is a new player from one address: the quota of new accounts per address is lifted.
start_own_server "$bin/songquiz-server" "$data/server.log" --db "$data/server.db" --quota-new-accounts off

# Shared by both scripts: a request of the game's shape (JSON, four zero bytes) for one installation.
cat >"$data/common.lua" <<'LUA'
local threads = {}
counter = 0
function setup(thread)
    thread:set("id", #threads)
    table.insert(threads, thread)
end
function post(path, udid)
    return wrk.format("POST", path, {["deviceudid"] = udid, ["gamePackage"] = "bench"}, "{}" .. string.rep("\0", 4))
end
function report(summary, latency)
    io.write(string.format("requests/s %.0f, p99 %.2f ms, errors: connect %d read %d write %d timeout %d status %d\n",
        summary.requests / (summary.duration / 1e6), latency:percentile(99) / 1000, summary.errors.connect,
        summary.errors.read, summary.errors.write, summary.errors.timeout, summary.errors.status))
    local credited, opens = 0, 0
    for _, thread in ipairs(threads) do
        credited = credited + (thread:get("credited") or 0)
        opens = opens + (thread:get("opens") or 0)
    end
    if credited > 0 then
        io.write(string.format("credited opens/s %.0f\n", opens / (summary.duration / 1e6)))
        io.write(string.format("credited %d fen\n", credited))
    end
end
LUA

cat >"$data/lookups.lua" <<'LUA'
dofile(os.getenv("COMMON"))
function request()
    counter = counter + 1
    return post("/cash/look/ad/v2", string.format("lookup-%d-%d", id, counter % 1000))
end
function done(summary, latency, requests) report(summary, latency) end
LUA

cat >"$data/opens.lua" <<'LUA'
dofile(os.getenv("COMMON"))
credited = 0
opens = 0
-- Odd requests offer a new player a red packet, even ones open it (a connection's requests go in order).
function request()
    counter = counter + 1
    local player = string.format("open-%d-%d", id, math.floor((counter + 1) / 2))
    if counter % 2 == 1 then
        return post("/cash/look/ad/v2", player)
    end
    return post("/cash/cash/v2", player)
end
function response(status, headers, body)
    local yuan = body:match('"redMoney":([%d%.]+)')
    if yuan then
        credited = credited + math.floor(tonumber(yuan) * 100 + 0.5)
        opens = opens + 1
    end
end
function done(summary, latency, requests) report(summary, latency) end
LUA

export COMMON="$data/common.lua"
echo "== 1. look-ups (POST /cash/look/ad/v2), $seconds s, 32 connections"
wrk -t 4 -c 32 -d "${seconds}s" -s "$data/lookups.lua" "http://127.0.0.1:$port/" | grep -E "requests/s|Non-2xx"
echo "== 2. opens (look/ad then cash/v2 per new player), $seconds s, 32 connections"
opens=$(wrk -t 4 -c 32 -d "${seconds}s" -s "$data/opens.lua" "http://127.0.0.1:$port/")
echo "$opens" | grep -E "requests/s|credited|Non-2xx"  # requests/s counts both requests of a pair

echo "== 3. the ledger after the runs"
credited=$(echo "$opens" | sed -n 's/^credited \([0-9]*\) fen$/\1/p')
read -r ledger balances entries < <(sqlite3 -separator ' ' "$data/server.db" \
    "SELECT (SELECT coalesce(sum(fen), 0) FROM cash_ledger), (SELECT coalesce(sum(balance_fen), 0) FROM cash_accounts),
            (SELECT count(*) FROM cash_ledger)")
echo "ledger sum $ledger fen over $entries entries, balances $balances fen, credits answered $credited fen"
# A red packet is at most 80 fen; each of the 32 connections may have had one reply under way.
if [ "$ledger" != "$balances" ] || [ "$ledger" -lt "${credited:-0}" ] || [ "$ledger" -gt $(( ${credited:-0} + 32 * 80 )) ]; then
    echo "cash_bench: the ledger does not add up" >&2
    exit 1
fi
echo "the ledger adds up"
