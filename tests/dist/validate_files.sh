#!/usr/bin/env bash
# Runs the validator of each desktop and service file on it: the desktop entry, the AppStream
# metadata (as configured), the man pages and the service unit. A validator that is not
# installed is skipped, saying so; any complaint of one that is fails the test.
# usage: validate_files.sh DIST_DIR CONFIGURED_DIR SERVER_EXECUTABLE
set -uo pipefail

dist=$1
configured=$2
server=$3
failed=0
ran=0

check() { # check WHAT TOOL COMMAND...
    local what=$1 tool=$2
    shift 2
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP $what: $tool is not installed"
        return
    fi
    ran=$((ran + 1))
    local output
    if output=$("$@" 2>&1) && [ -z "$output" ]; then
        echo "ok   $what"
    else
        echo "FAIL $what ($*):"
        echo "$output"
        failed=1
    fi
}

check "desktop entry" desktop-file-validate desktop-file-validate "$dist/songquiz.desktop"
# It prints its verdict even when content; only the exit status tells.
if command -v appstreamcli >/dev/null; then
    ran=$((ran + 1))
    if output=$(appstreamcli validate --no-net --pedantic "$configured/songquiz.metainfo.xml" 2>&1); then
        echo "ok   AppStream metadata"
    else
        echo "FAIL AppStream metadata:"
        echo "$output"
        failed=1
    fi
else
    echo "SKIP AppStream metadata: appstreamcli is not installed"
fi
for page in "$dist"/man/*.[0-9]; do
    check "man page $(basename "$page")" mandoc mandoc -T lint -W warning "$page"
done
# The unit as installed names the installed server; here it is checked with the built one,
# which systemd-analyze wants to exist.
if command -v systemd-analyze >/dev/null; then
    unit_dir=$(mktemp -d)
    trap 'rm -rf "$unit_dir"' EXIT
    sed "s#^ExecStart=[^ ]*/songquiz-server #ExecStart=$server #" "$configured/songquiz-server.service" \
        >"$unit_dir/songquiz-server.service"
    check "service unit" systemd-analyze systemd-analyze verify --man=no "$unit_dir/songquiz-server.service"
else
    echo "SKIP service unit: systemd-analyze is not installed"
fi

if [ "$ran" -eq 0 ]; then
    echo "SKIP ALL: none of the validators is installed"
    exit 0
fi
exit "$failed"
