#!/usr/bin/env bash
# Red-packet opens per second: songquiz-server over PostgreSQL on 1, 2 and 3 nodes behind nginx
# (scripts/cluster), against one server over an SQLite file. wrk with 32 connections; in its Lua
# script every pair of requests is a new player asking for a red packet (look/ad, which offers
# one) and opening it (cash/v2, which credits it in one transaction). A wrk thread's connections
# send at once, so an open may overtake its ask (and credit nothing): the credits per second are
# counted in the ledger afterwards. For each run: requests per second, credits per second, the p99
# latency, the CPU the database, the servers and nginx used (in cores), how many transactions
# PostgreSQL refused against a concurrent one (each run again by the server: most are a player's
# two first requests both making its account), and a check that the ledger's sum equals the balances.
# Usage: bench/cluster/opens_bench.sh [BUILD_DIR]   (default build/release: a release build of
# songquiz-server, cmake --build --preset release --target songquiz-server). SECONDS_EACH=10;
# NODES="1 2 3" (the numbers of PostgreSQL servers to run); NODE_OPTIONS="--db-connections 16"
# (options for each of those servers).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
bin=$build/bin
seconds=${SECONDS_EACH:-10}
connections=32
for tool in wrk psql sqlite3 nginx; do
    command -v "$tool" >/dev/null || { echo "opens_bench: $tool is missing (scripts/setup-deps)" >&2; exit 1; }
done
[ -x "$bin/songquiz-server" ] || { echo "opens_bench: no $bin/songquiz-server" >&2; exit 1; }

work=$(mktemp -d)
cluster_pid=""
server_pid=""
stop_all() {
    [ -n "$cluster_pid" ] && kill -TERM "$cluster_pid" 2>/dev/null && wait "$cluster_pid" 2>/dev/null || true
    [ -n "$server_pid" ] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    cluster_pid=""
    server_pid=""
}
trap 'stop_all; rm -rf "$work"' EXIT

# A random loopback port below the range the system hands out to outgoing connections, which
# could hold any port of it at the moment a server binds.
random_port() {
    local low
    low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
    [ "$low" -gt 21000 ] 2>/dev/null || low=32768
    echo $((20000 + RANDOM % (low - 20000)))
}

cat >"$work/opens.lua" <<'LUA'
-- Each thread numbers its players; odd requests ask for a red packet, even ones open it.
local threads = {}
function setup(thread)
    thread:set("id", #threads)
    table.insert(threads, thread)
end
sent = 0
function request()
    sent = sent + 1
    local player = string.format("bench-%d-%d", id, math.floor((sent + 1) / 2))
    local path = sent % 2 == 1 and "/cash/look/ad/v2" or "/cash/cash/v2"
    return wrk.format("POST", path, {["deviceudid"] = player}, "{}" .. string.rep("\0", 4))
end
function done(summary, latency, requests)
    local seconds = summary.duration / 1e6
    local errors = summary.errors
    io.write(string.format("RESULT %.0f %.2f %d\n", summary.requests / seconds, latency:percentile(99) / 1000,
        errors.connect + errors.read + errors.write + errors.timeout + errors.status))
end
LUA

# CPU seconds (user + system) used so far by the processes named NAME among ROOT and everything
# it started (processes of other runs on the machine are not counted).
cpu_of() {
    local root=$1 name=$2
    [ -n "$root" ] || { echo 0; return; }
    local stat line comm rest
    declare -A parent=() named=() ticks=()
    for stat in /proc/[0-9]*/stat; do
        { read -r line <"$stat"; } 2>/dev/null || continue
        local pid=${stat#/proc/}
        pid=${pid%/stat}
        comm=${line#*(}
        comm=${comm%%)*}
        rest=${line##*) }
        # Fields after the name: state is 1st, the parent 2nd, utime the 12th, stime the 13th.
        set -- $rest
        parent[$pid]=$2
        ticks[$pid]=$((${12} + ${13}))
        [ "$comm" = "$name" ] && named[$pid]=1
    done
    local total=0 pid up
    for pid in "${!named[@]}"; do
        up=$pid
        while [ -n "$up" ] && [ "$up" != "$root" ] && [ "$up" != 0 ] && [ "$up" != 1 ]; do
            up=${parent[$up]:-}
        done
        [ "$up" = "$root" ] && total=$((total + ticks[$pid]))
    done
    awk -v t="$total" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }'
}

# Runs wrk against the URL; leaves the figures in row_* for the table.
measure() {
    local url=$1 runner=$2 postmaster=$3 before_db before_server before_nginx output
    before_db=$(cpu_of "$postmaster" postgres)
    before_server=$(cpu_of "$runner" songquiz-server)
    before_nginx=$(cpu_of "$runner" nginx)
    output=$(wrk -t 4 -c "$connections" -d "${seconds}s" -s "$work/opens.lua" "$url")
    row_db=$(awk -v a="$before_db" -v b="$(cpu_of "$postmaster" postgres)" -v s="$seconds" 'BEGIN { printf "%.1f", (b - a) / s }')
    row_server=$(awk -v a="$before_server" -v b="$(cpu_of "$runner" songquiz-server)" -v s="$seconds" 'BEGIN { printf "%.1f", (b - a) / s }')
    row_nginx=$(awk -v a="$before_nginx" -v b="$(cpu_of "$runner" nginx)" -v s="$seconds" 'BEGIN { printf "%.1f", (b - a) / s }')
    read -r _ row_requests row_p99 row_errors < <(echo "$output" | grep '^RESULT')
}

# Checks the ledger's sum against the balances and prints the run's row of the table.
row() {
    local label=$1 ledger=$2 balances=$3 entries=$4 retried=$5
    if [ "$ledger" != "$balances" ]; then
        echo "opens_bench: the ledger ($ledger fen) is not the balances ($balances fen)" >&2
        exit 1
    fi
    printf '%-26s %10s %9s %7s %7s %8s %7s %7s %8s\n' "$label" "$row_requests" "$((entries / seconds))" "$row_p99" \
        "$row_errors" "$row_db" "$row_server" "$row_nginx" "$retried"
}

echo "opens_bench: $(nproc) cores, load average $(cut -d" " -f1-3 /proc/loadavg) before the runs; wrk 4 threads, $connections connections, $seconds s a run"
echo "(cpu in cores: database, servers, nginx; retried: transactions PostgreSQL refused and the server ran again)"
printf '%-26s %10s %9s %7s %7s %8s %7s %7s %8s\n' "setup" "requests/s" "credits/s" "p99 ms" "errors" "cpu:db" "servers" "nginx" "retried"

# One server over an SQLite file, no balancer.
port=$(random_port)
# Every open is a new player from one address: the quota of new accounts per address is lifted.
"$bin/songquiz-server" --port "$port" --db "$work/server.db" --quota-new-accounts off >"$work/sqlite.log" 2>&1 &
server_pid=$!
for _ in $(seq 200); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
measure "http://127.0.0.1:$port/" "$server_pid" ""
stop_all
read -r ledger balances entries < <(sqlite3 -separator ' ' "$work/server.db" \
    "SELECT (SELECT coalesce(sum(fen), 0) FROM cash_ledger), (SELECT coalesce(sum(balance_fen), 0) FROM cash_accounts),
            (SELECT count(*) FROM cash_ledger)")
row "1 server, SQLite" "$ledger" "$balances" "$entries" "-"

for nodes in ${NODES:-1 2 3}; do
    port=$(random_port)
    rm -f "$work/cluster.state"
    "$root/scripts/cluster" --port "$port" --nodes "$nodes" --bin "$bin" --state "$work/cluster.state" \
        --max-seconds 600 -- --quota-new-accounts off ${NODE_OPTIONS:-} >"$work/cluster-$nodes.log" 2>&1 &
    cluster_pid=$!
    for _ in $(seq 600); do [ -f "$work/cluster.state" ] && break; sleep 0.1; done
    [ -f "$work/cluster.state" ] || { cat "$work/cluster-$nodes.log" >&2; exit 1; }
    # shellcheck disable=SC1091
    . "$work/cluster.state"
    export PGPASSFILE
    rollbacks_before=$(psql -X -A -t "$PG_URL" -c "SELECT xact_rollback FROM pg_stat_database WHERE datname = current_database()")
    measure "http://127.0.0.1:$port/" "$cluster_pid" "$(head -n 1 "$PG_DIR/data/postmaster.pid")"
    # The statistics reach the view within a moment of the transactions' end.
    sleep 1
    rollbacks_after=$(psql -X -A -t "$PG_URL" -c "SELECT xact_rollback FROM pg_stat_database WHERE datname = current_database()")
    read -r ledger balances entries < <(psql -X -A -t -F ' ' "$PG_URL" -c \
        "SELECT (SELECT coalesce(sum(fen), 0) FROM cash_ledger), (SELECT coalesce(sum(balance_fen), 0) FROM cash_accounts),
                (SELECT count(*) FROM cash_ledger)")
    row "$nodes server(s), PostgreSQL" "$ledger" "$balances" "$entries" "$((rollbacks_after - rollbacks_before))"
    stop_all
done
