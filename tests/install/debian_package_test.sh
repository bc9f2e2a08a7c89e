#!/usr/bin/env bash
# Builds the Debian package of the build, checks it with lintian (no errors), and plays a level
# from its files extracted into a scratch root.
# Usage: debian_package_test.sh BUILD_DIR CPACK VERSION; exits 77 (skipped) without the tools.
set -euo pipefail

build=$1
cpack=$2
version=$3
for tool in dpkg-deb dpkg-shlibdeps lintian; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: $tool is not installed (scripts/setup-deps installs it)"
        exit 77
    fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log" >&2; fail "cpack"; }
packages=("$scratch"/package/songquiz_*.deb)
deb=${packages[0]}
[ -f "$deb" ] || fail "cpack made no package: $(ls "$scratch/package")"

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), project $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libsdl2 libsqlite3 libmpg123; do
    [[ $depends == *"$library"* ]] || fail "Depends names no $library: $depends"
done

# Errors fail the test; warnings are printed for whoever reads the log.
status=0
lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$scratch/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports errors (exit $status)"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
[ -f "$root/usr/share/doc/songquiz/copyright" ] || fail "the package holds no copyright file"
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/.local/share
# Port 1 of loopback: no server is there, not even one left running on the default port.
summary=$("$root/usr/bin/songquiz" --headless --fast --autoplay 1 --setting Release=false \
    --setting serverHost=http://127.0.0.1:1 \
    --data-dir "$scratch/data" 2>"$scratch/game.log") || { tail -n 20 "$scratch/game.log" >&2; fail "the packaged game exits with $?"; }
[[ $summary == *'"levels_played":1,'* ]] || fail "the packaged game: $summary"
echo "package $(basename "$deb"): lintian without errors, a level played from its files"
