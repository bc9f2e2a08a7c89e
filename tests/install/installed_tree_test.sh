#!/usr/bin/env bash
# Installs the build into a temporary prefix and plays from there, with nothing of the build tree
# on the way: the built-in songs alone, then the levels of the installed server on a free port.
# Usage: installed_tree_test.sh BUILD_DIR
set -euo pipefail

build=$1
scratch=$(mktemp -d)
server_pid=""
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    for log in "$scratch"/*.log; do
        [ -f "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || fail "cmake --install"
for file in bin/songquiz bin/songquiz-server bin/songquiz-import \
    share/songquiz/assets/Configs/Settings.json share/songquiz/assets/DemoMusic/catalog.json \
    share/songquiz/server-data/GameConfig.json share/doc/songquiz/copyright; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done

# The game keeps nothing in the home of whoever runs the tests.
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/.local/share
game=$prefix/bin/songquiz

# Port 1 of loopback: no server is there, not even one left running on the default port.
nowhere=http://127.0.0.1:1
summary=$("$game" --headless --fast --autoplay 3 --setting Release=false --setting "serverHost=$nowhere" \
    --data-dir "$scratch/offline" \
    2>"$scratch/offline.log") || fail "the game without a server exits with $?"
[[ $summary == *'"levels_played":3,'* ]] || fail "the built-in songs: $summary"

"$prefix/bin/songquiz-server" --data "$scratch/nowhere" --port 0 2>"$scratch/no-data.log" \
    && fail "the server started with a --data folder that does not exist"
grep -q "GameConfig.json" "$scratch/no-data.log" || fail "the server does not say what --data lacks"

# Port 0: the server takes a free one and tells it in its first log lines.
"$prefix/bin/songquiz-server" --port 0 >/dev/null 2>"$scratch/server.log" &
server_pid=$!
port=""
for _ in $(seq 100); do
    port=$(grep -o 'listening on http://127\.0\.0\.1:[0-9]*' "$scratch/server.log" | grep -o '[0-9]*$' || true)
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2>/dev/null || fail "the installed server stopped"
    sleep 0.1
done
[ -n "$port" ] || fail "the installed server never listened"

summary=$("$game" --headless --fast --autoplay 3 --setting "serverHost=http://127.0.0.1:$port" \
    --data-dir "$scratch/online" 2>"$scratch/online.log") || fail "the game against the server exits with $?"
[[ $summary == *'"levels_played":3,'* ]] || fail "the server's levels: $summary"
grep -q "GET /config/GameConfig.json -> 200" "$scratch/server.log" || fail "the server served no config document"

# Each song the game kept is one of the installed demo catalogue's, which the built-in songs are not.
songs=("$scratch"/online/Music/*)
[ -f "${songs[0]}" ] || fail "the game kept no song of the server"
for song in "${songs[@]}"; do
    found=""
    for demo in "$prefix"/share/songquiz/assets/DemoMusic/songs/*; do
        cmp -s "$song" "$demo" && { found=$demo; break; }
    done
    [ -n "$found" ] || fail "$(basename "$song") is none of the installed server's songs"
done
echo "installed tree: built-in songs and ${#songs[@]} songs of the installed server played"
