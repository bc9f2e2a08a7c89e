# Sourced by the benchmark scripts: starts the benchmark's own songquiz-server on a port the
# system picks, so a benchmark never measures whatever else listens on a fixed one.
#
#   start_own_server SERVER_BINARY LOG_FILE [SERVER_OPTIONS...]
#
# Sets $server (its process id) and $port once it has said where it listens and answered
# /status; exits the script, showing the log, when it does not. The caller stops it.
start_own_server() {
    local binary=$1 log=$2
    shift 2
    "$binary" --port 0 "$@" >"$log" 2>&1 &
    server=$!
    port=
    for _ in $(seq 300); do
        kill -0 "$server" 2>/dev/null || break
        port=$(grep -oE '127\.0\.0\.1:[0-9]+' "$log" | head -1 | cut -d: -f2 || true)
        [ -n "$port" ] && curl -s -o /dev/null "http://127.0.0.1:$port/status" && return 0
        sleep 0.05
    done
    echo "the benchmark's server did not start and answer:" >&2
    cat "$log" >&2
    exit 1
}
