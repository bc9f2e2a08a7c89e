#!/usr/bin/env bash
# songquiz-server against nginx answering the same bytes on the same machine, under wrk:
#   level: POST /redpacket/song/guess/list with the body the game sends, the same level again
#          (a player who has reached it: answered from memory); nginx answers the server's own
#          reply body with `return 200` (same bytes, same Content-Type);
#   walk:  the same endpoint as real players use it: PLAYERS logged-in players, each request the
#          next level of the next player, with `passedLevels` as the game sends it (so every
#          request is a level that player has not passed before); nginx as for level. Each
#          run starts its players further on, so no run repeats another's levels. The server's
#          own walk/level ratio is printed too;
#   file:  GET /songs/1/5.mp3; nginx serves the same bytes from a file on disk (sendfile on, as
#          nginx is run for files; SENDFILE=off has it copy through its own buffers as the server does).
# The two servers take turns run by run (server, nginx, server, nginx, ...), ROUNDS rounds per
# endpoint, each run DURATION long with CONNECTIONS connections on 4 wrk threads. Every run
# prints requests/s, p99 and the server's processor time per request (user + system of all its
# processes, from /proc) of both and their ratios; each endpoint ends with the median ratios.
#
# Two layouts, pinned by default (LAYOUT=free or LAYOUT=both for the others). Unpinned, wrk and
# the servers share every core and wrk's own ceiling can decide both sides' figures:
#   free:   nothing pinned; nginx runs one worker process per core (worker_processes auto),
#           songquiz-server its default worker threads (one per core, at least 8).
#   pinned: wrk on WRK_CPUS (default 0-3), each server on the same SERVER_CPUS (default 4-7),
#           so the load generator never takes a server's core; nginx runs one worker process
#           per server core, songquiz-server still its default threads (now sharing those cores).
# Both servers log one line per request to a file (nginx's access log, the server's console).
#
# Usage: bench/game_server/vs_nginx.sh [BUILD_DIR]   (default build/release)
#   env: ROUNDS=3 DURATION=10s CONNECTIONS=64 LAYOUT=pinned WRK_CPUS=0-3 SERVER_CPUS=4-7 SENDFILE=on
#        ENDPOINTS="level walk file" PLAYERS=5000
set -euo pipefail
build=${1:-build/release}
bin=$build/bin
rounds=${ROUNDS:-3}
duration=${DURATION:-10s}
connections=${CONNECTIONS:-64}
layout=${LAYOUT:-pinned}
wrk_cpus=${WRK_CPUS:-0-3}
server_cpus=${SERVER_CPUS:-4-7}
sendfile=${SENDFILE:-on}
endpoints=${ENDPOINTS:-level walk file}
players=${PLAYERS:-5000}
run_number=0
nginx=${NGINX:-$(command -v nginx || echo /usr/sbin/nginx)}
for tool in curl wrk taskset python3; do
    command -v "$tool" >/dev/null || { echo "vs_nginx: $tool is missing (scripts/setup-deps)" >&2; exit 1; }
done
[ -x "$nginx" ] || { echo "vs_nginx: nginx is missing (scripts/setup-deps)" >&2; exit 1; }
[ -x "$bin/songquiz-server" ] || { echo "vs_nginx: no $bin/songquiz-server (build the release preset)" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work" # nginx's workers may run as another user (when started as root)
server_pid=""
nginx_pid=""
stop_servers() {
    for pid in $server_pid $nginx_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    server_pid=""
    nginx_pid=""
}
trap 'stop_servers; rm -rf "$work"' EXIT

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
await() { # URL
    for _ in $(seq 200); do curl -s -o /dev/null "$1" && return 0; sleep 0.05; done
    echo "vs_nginx: nothing answers $1" >&2
    exit 1
}
cpu_count() { # a taskset list such as 4-7 or 0,2,4
    python3 -c 'import sys
n = 0
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    n += int(b or a) - int(a) + 1
print(n)' "$1"
}

# The level request the game sends (its body ends in four NUL bytes), and a script that prints
# p99 and the errors of a run.
cat >"$work/level.lua" <<'LUA'
wrk.method = "POST"
wrk.body = '{"userID":10001,"passID":5,"type":1}' .. string.rep("\0", 4)
done = function(summary, latency, requests)
    io.write(string.format("p99 %.3f\nerrors %d\nstatus %d\n", latency:percentile(99) / 1000,
        summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout,
        summary.errors.status))
end
LUA
sed '1,2d' "$work/level.lua" >"$work/file.lua"
# Players walking on: wrk thread t (of 4) takes the players FIRST_PLAYER + t, + t + 4, ... in
# turn, each one level further than its last, from START_LEVEL on.
cat >"$work/walk.lua" <<'LUA'
local players = tonumber(os.getenv("PLAYERS"))
local first = tonumber(os.getenv("FIRST_PLAYER"))
local start = tonumber(os.getenv("START_LEVEL"))
local made = 0
setup = function(thread)
    thread:set("tid", made)
    made = made + 1
end
local sent = 0
request = function()
    local per = math.floor(players / 4)
    local player = first + tid + 4 * (sent % per)
    local passed = start + math.floor(sent / per) + 1
    sent = sent + 1
    local body = string.format('{"userID":%d,"passID":%d,"type":1,"passedLevels":%d}', player, passed + 1, passed)
    return wrk.format("POST", "/redpacket/song/guess/list", nil, body .. string.rep("\0", 4))
end
LUA
sed -n '/^done = /,$p' "$work/level.lua" >>"$work/walk.lua"

start_servers() { # PIN_PREFIX... (empty: not pinned); nginx workers in $workers
    local pin=("$@")
    server_port=$(free_port)
    rm -f "$work/server.db" "$work/server.db-wal" "$work/server.db-shm"
    "${pin[@]}" "$bin/songquiz-server" --port "$server_port" --db "$work/server.db" --quota-new-players 1000000/1 \
        >"$work/server.log" 2>&1 &
    server_pid=$!
    await "http://127.0.0.1:$server_port/status"
    # The player the level requests name, and the bytes nginx is to answer with.
    printf '{"deviceudid":"bench"}\0\0\0\0' \
        | curl -sf -o /dev/null --data-binary @- "http://127.0.0.1:$server_port/redpacket/song/get/user" \
        || { echo "vs_nginx: songquiz-server does not log a player in (see $work/server.log)" >&2; exit 1; }
    printf '{"userID":10001,"passID":5,"type":1}\0\0\0\0' \
        | curl -sf -o "$work/level.json" --data-binary @- "http://127.0.0.1:$server_port/redpacket/song/guess/list" \
        || { echo "vs_nginx: songquiz-server has no level 5 (a build without its songs?)" >&2; exit 1; }
    # The walking players, logged in as the game does; their ids follow the first one's.
    first_player=$(python3 - "$server_port" "$players" <<'PY'
import http.client, json, sys
port, count = int(sys.argv[1]), int(sys.argv[2])
connection = http.client.HTTPConnection("127.0.0.1", port)
ids = []
for n in range(count):
    connection.request("POST", "/redpacket/song/get/user", body=json.dumps({"deviceudid": f"walker-{n}"}).encode() + b"\0" * 4)
    reply = connection.getresponse()
    ids.append(json.loads(reply.read())["userID"])
if ids != list(range(ids[0], ids[0] + count)):
    sys.exit("vs_nginx: the walking players' ids do not follow each other")
print(ids[0])
PY
) || { echo "vs_nginx: songquiz-server does not log the walking players in" >&2; exit 1; }
    mkdir -p "$work/www/songs/1"
    curl -sf -o "$work/www/songs/1/5.mp3" "http://127.0.0.1:$server_port/songs/1/5.mp3" \
        || { echo "vs_nginx: songquiz-server has no song /songs/1/5.mp3" >&2; exit 1; }
    chmod -R a+rX "$work/www"

    nginx_port=$(free_port)
    mkdir -p "$work/nginx"
    python3 - "$work" "$nginx_port" "$workers" "$sendfile" <<'PY'
import sys
work, port, workers, sendfile = sys.argv[1:5]
body = open(f"{work}/level.json", encoding="utf-8").read()
quoted = "'" + body.replace("\\", "\\\\").replace("'", "\\'") + "'"
open(f"{work}/nginx/nginx.conf", "w", encoding="utf-8").write(f"""
worker_processes {workers};
daemon off;
pid {work}/nginx/nginx.pid;
error_log {work}/nginx/error.log warn;
events {{ worker_connections 4096; }}
http {{
    access_log {work}/nginx/access.log;
    client_body_temp_path {work}/nginx/body;
    proxy_temp_path {work}/nginx/proxy;
    fastcgi_temp_path {work}/nginx/fastcgi;
    uwsgi_temp_path {work}/nginx/uwsgi;
    scgi_temp_path {work}/nginx/scgi;
    keepalive_timeout 5s;
    keepalive_requests 1000;
    sendfile {sendfile};
    tcp_nopush on;
    types {{ audio/mpeg mp3; }}
    server {{
        listen 127.0.0.1:{port};
        location = /redpacket/song/guess/list {{
            default_type application/json;
            return 200 {quoted};
        }}
        location /songs/ {{ root {work}/www; }}
    }}
}}
""")
PY
    "${pin[@]}" "$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
    nginx_pid=$!
    await "http://127.0.0.1:$nginx_port/songs/1/5.mp3"
    cmp -s <(curl -s "http://127.0.0.1:$nginx_port/songs/1/5.mp3") "$work/www/songs/1/5.mp3" \
        || { echo "vs_nginx: nginx does not serve the song" >&2; exit 1; }
    cmp -s <(curl -s -X POST "http://127.0.0.1:$nginx_port/redpacket/song/guess/list") "$work/level.json" \
        || { echo "vs_nginx: nginx does not answer the server's level bytes" >&2; exit 1; }
}

# Processor time in clock ticks of a process and its children (nginx's workers).
cpu_ticks() { # PID
    local pids total=0
    pids="$1 $( (pgrep -P "$1" || true) | tr '\n' ' ')"
    for pid in $pids; do
        total=$(( total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0) ))
    done
    echo "$total"
}

# One wrk run: prints "REQUESTS_PER_S P99_MS CPU_US_PER_REQUEST"; a run with errors or other
# statuses says so.
measure() { # URL SCRIPT SERVER_PID
    local out before after
    before=$(cpu_ticks "$3")
    out=$("${wrk_pin[@]}" wrk -t 4 -c "$connections" -d "$duration" -s "$2" "$1")
    after=$(cpu_ticks "$3")
    local rate p99 errors status
    rate=$(awk '/^Requests\/sec:/ { print $2 }' <<<"$out")
    p99=$(awk '/^p99 / { print $2 }' <<<"$out")
    errors=$(awk '/^errors / { print $2 }' <<<"$out")
    status=$(awk '/^status / { print $2 }' <<<"$out")
    if [ "$errors" != 0 ] || [ "$status" != 0 ] || grep -q "Non-2xx" <<<"$out"; then
        echo "vs_nginx: $1: $errors socket errors, $status bad statuses" >&2
    fi
    local requests
    requests=$(awk '/requests in/ { print $1 }' <<<"$out")
    echo "$rate $p99 $(awk -v t=$(( after - before )) -v hz="$(getconf CLK_TCK)" -v n="$requests" \
        'BEGIN { printf "%.1f", (n > 0 ? t / hz * 1e6 / n : 0) }')"
}

run_layout() { # NAME
    echo "== $1: $2"
    local level_rates=() walk_rates=()
    for endpoint in $endpoints; do
        local path script
        if [ "$endpoint" = file ]; then path=/songs/1/5.mp3; else path=/redpacket/song/guess/list; fi
        script="$work/$endpoint.lua"
        echo "-- $endpoint ($path), wrk -t4 -c$connections -d$duration"
        local ratios=() cpu_ratios=()
        for round in $(seq "$rounds"); do
            run_number=$((run_number + 1))
            export PLAYERS=$players FIRST_PLAYER=$first_player START_LEVEL=$((run_number * 10000))
            read -r s_rate s_p99 s_cpu < <(measure "http://127.0.0.1:$server_port$path" "$script" "$server_pid")
            if [ "$endpoint" = level ]; then level_rates+=("$s_rate"); fi
            if [ "$endpoint" = walk ]; then walk_rates+=("$s_rate"); fi
            read -r n_rate n_p99 n_cpu < <(measure "http://127.0.0.1:$nginx_port$path" "$script" "$nginx_pid")
            ratio=$(awk -v a="$s_rate" -v b="$n_rate" 'BEGIN { printf "%.3f", a / b }')
            cpu_ratio=$(awk -v a="$s_cpu" -v b="$n_cpu" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')
            ratios+=("$ratio")
            cpu_ratios+=("$cpu_ratio")
            printf 'round %d: songquiz-server %9.0f req/s p99 %7.2f ms %6.1f us cpu/req | nginx %9.0f req/s p99 %7.2f ms %6.1f us cpu/req | ratio %s, cpu/req %s\n' \
                "$round" "$s_rate" "$s_p99" "$s_cpu" "$n_rate" "$n_p99" "$n_cpu" "$ratio" "$cpu_ratio"
        done
        median='{ r[NR] = $1 } END { printf "%.3f", (NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2) }'
        printf '%s: median ratio songquiz-server/nginx %s req/s, %s cpu per request, over %d rounds\n' "$endpoint" \
            "$(printf '%s\n' "${ratios[@]}" | sort -n | awk "$median")" \
            "$(printf '%s\n' "${cpu_ratios[@]}" | sort -n | awk "$median")" "$rounds"
    done
    if [ ${#level_rates[@]} -gt 0 ] && [ ${#walk_rates[@]} -gt 0 ]; then
        printf 'songquiz-server walking new levels / the same level again: %s req/s (medians)\n' "$(awk \
            -v a="$(printf '%s\n' "${walk_rates[@]}" | sort -n | awk "$median")" \
            -v b="$(printf '%s\n' "${level_rates[@]}" | sort -n | awk "$median")" 'BEGIN { printf "%.3f", a / b }')"
    fi
}

cores=$(nproc)
echo "machine: $cores cores, $(uptime | sed 's/.*load average/load average/'); nginx sendfile $sendfile"
if [ "$layout" = both ] || [ "$layout" = free ]; then
    workers=auto
    wrk_pin=()
    start_servers
    run_layout free "nothing pinned; nginx worker_processes auto ($cores), songquiz-server default workers"
    stop_servers
fi
if [ "$layout" = both ] || [ "$layout" = pinned ]; then
    workers=$(cpu_count "$server_cpus")
    wrk_pin=(taskset -c "$wrk_cpus")
    start_servers taskset -c "$server_cpus"
    run_layout pinned "wrk on cores $wrk_cpus; both servers on cores $server_cpus; nginx worker_processes $workers, songquiz-server default workers"
    stop_servers
fi
