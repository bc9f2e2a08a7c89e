#!/usr/bin/env bash
# Cash opens (as in cash_bench.sh: a new player asks, then opens; the figure is credited opens/s)
# on a server whose database holds PLAYERS players and EVENTS stored events, alone and beside one
# client that asks for the rank list without pause, then beside one operator who reloads the
# dashboard without pause. The figure is each "beside" run's credited opens/s over the run alone
# just before it: how much a slow read holds the money back (1.00 is not at all).
# Usage: bench/cash/stall_bench.sh [BUILD_DIR]   (a release build: songquiz-server bench_stall_fill)
#   PLAYERS, EVENTS (default 1000000 each), SECONDS_EACH (10), STALL_DB: a filled file to reuse
#   (filled and kept there when missing).
set -euo pipefail
build=${1:-build/release}
bin=$build/bin
seconds=${SECONDS_EACH:-10}
players=${PLAYERS:-1000000}
events=${EVENTS:-1000000}
for tool in curl wrk sqlite3; do
    command -v "$tool" >/dev/null || { echo "stall_bench: $tool is missing" >&2; exit 1; }
done

data=$(mktemp -d)
server=
beside=
trap 'kill $beside "$server" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$data"' EXIT
if [ -n "${STALL_DB:-}" ] && [ -f "$STALL_DB" ]; then
    cp "$STALL_DB" "$data/server.db"
else
    echo "== filling $players players and $events events"
    "$bin/bench_stall_fill" "$data/server.db" "$players" "$events"
    [ -n "${STALL_DB:-}" ] && cp "$data/server.db" "$STALL_DB"
fi
source "$(dirname "$0")/../own_server.sh"
start_own_server "$bin/songquiz-server" "$data/server.log" --db "$data/server.db" --quota-new-accounts off \
    --admin-token-file "$data/token"
[ "$(curl -s -o /dev/null -w '%{http_code}' -H "Authorization: Bearer $(cat "$data/token")" \
    "http://127.0.0.1:$port/dashboard")" = 200 ] || { echo "stall_bench: the dashboard does not answer" >&2; exit 1; }

scripts="$(dirname "$0")"
export COMMON="$scripts/common.lua" PLAYERS="$players" TOKEN="$(cat "$data/token")"
# opens RUN [BESIDE_SCRIPT]: one run of opens, with the other client going for as long.
opens() {
    beside=
    if [ -n "${2:-}" ]; then
        wrk -t 1 -c 1 -d "$((seconds + 2))s" --timeout 30s -s "$scripts/$2" "http://127.0.0.1:$port/" >"$data/beside" &
        beside=$!
        sleep 1  # the slow reads are under way before the opens start
    fi
    local out
    out=$(RUN=$1 wrk -t 4 -c 32 -d "${seconds}s" -s "$scripts/opens.lua" "http://127.0.0.1:$port/")
    if [ -n "$beside" ]; then
        wait "$beside"
        beside=
        grep beside "$data/beside" >&2
        if ! grep -q "errors: status 0 timeout 0" "$data/beside"; then
            echo "stall_bench: the slow reads were not answered" >&2
            exit 1
        fi
    fi
    local credited
    credited=$(echo "$out" | sed -n 's/^credited \([0-9]*\) fen$/\1/p')
    echo "${credited:-0}" >>"$data/credited"
    echo "$out" | sed -n 's/^credited opens\/s \([0-9]*\)$/\1/p'
}
alone=$(opens alone-1)
rank=$(opens rank rank.lua)
echo "== opens alone $alone/s, beside the rank list $rank/s: $(echo "scale=2; $rank / $alone" | bc)x"
alone=$(opens alone-2)
dashboard=$(opens dashboard dashboard.lua)
echo "== opens alone $alone/s, beside the dashboard $dashboard/s: $(echo "scale=2; $dashboard / $alone" | bc)x"

total=$(paste -sd+ "$data/credited" | bc)
read -r ledger balances < <(sqlite3 -separator ' ' "$data/server.db" \
    "SELECT (SELECT coalesce(sum(fen), 0) FROM cash_ledger), (SELECT coalesce(sum(balance_fen), 0) FROM cash_accounts)")
# Each of the 32 connections of each run may have had one reply (at most 80 fen) under way.
if [ "$ledger" != "$balances" ] || [ "$ledger" -lt "$total" ] || [ "$ledger" -gt $((total + 4 * 32 * 80)) ]; then
    echo "stall_bench: the ledger does not add up ($ledger fen, balances $balances, answered $total)" >&2
    exit 1
fi
echo "the ledger adds up"
