# Sourced by the desktop benchmarks: a scratch folder $work and a virtual display of the script's
# own (Xvfb on a free display number, pinned to the cores in $xvfb_cores when set), both gone when
# the script ends. Exports DISPLAY and SDL's silent sound driver; $number is the display's number.
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

pin=()
[ -n "${xvfb_cores:-}" ] && pin=(taskset -c "$xvfb_cores")
# -displayfd picks a free display number and tells it once the server accepts clients.
exec {ready}<> <(:)
"${pin[@]}" Xvfb -displayfd "$ready" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 number <&"$ready" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number" SDL_AUDIODRIVER=dummy
