#!/usr/bin/env bash
# under-window-manager.sh WxH COMMAND...: runs COMMAND on a virtual display of WxH pixels managed by
# openbox, a window manager that frames and places windows as a desktop does, with the xcb
# platform. Exits 77 (skipped) where Xvfb or openbox is missing.
set -euo pipefail

size=$1
shift
for tool in Xvfb openbox xprop; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/install-deps.sh installs it)"
        exit 77
    fi
done

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
    set +e
    for pid in $wm_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Everything here, the window manager and the tests alike, works in a home of its own.
mkdir -p "$work/home/.config" "$work/home/.local/share" "$work/home/.local/state" "$work/home/.cache" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
    XDG_STATE_HOME=$work/home/.local/state XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime

Xvfb -screen 0 "${size}x24" -nolisten tcp -displayfd 3 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
deadline=$((SECONDS + 20))
until [ -s "$work/display" ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }
    [ "$SECONDS" -lt "$deadline" ] || { echo "FAIL: Xvfb named no display"; exit 1; }
    sleep 0.1
done
export DISPLAY=":$(head -n 1 "$work/display")"

# openbox announces itself on the root window once it manages the screen.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
deadline=$((SECONDS + 20))
while ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    kill -0 "$wm_pid" 2>/dev/null || { cat "$work/openbox.log"; echo "FAIL: openbox did not start"; exit 1; }
    [ "$SECONDS" -lt "$deadline" ] || { echo "FAIL: openbox did not take the screen"; exit 1; }
    sleep 0.1
done

QT_QPA_PLATFORM=xcb "$@"
