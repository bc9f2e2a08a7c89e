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

export COMMON="$(dirname "$0")/common.lua"
scripts="$(dirname "$0")"
echo "== 1. look-ups (POST /cash/look/ad/v2), $seconds s, 32 connections"
wrk -t 4 -c 32 -d "${seconds}s" -s "$scripts/lookups.lua" "http://127.0.0.1:$port/" | grep -E "requests/s|Non-2xx"
echo "== 2. opens (look/ad then cash/v2 per new player), $seconds s, 32 connections"
opens=$(wrk -t 4 -c 32 -d "${seconds}s" -s "$scripts/opens.lua" "http://127.0.0.1:$port/")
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
