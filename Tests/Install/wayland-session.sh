#!/usr/bin/env bash
# wayland-session.sh MORVO: starts MORVO under a headless weston, as a Wayland session runs it,
# once with the Wayland platform asked for (QT_QPA_PLATFORM=wayland) and once left to choose in a
# session that says it is Wayland (XDG_SESSION_TYPE=wayland) with no X display. Each time the app
# must put up its window on the compositor and quit with status 0 when asked to end (SIGTERM, as
# at logout).
#
# The window is read from the app's own protocol traffic (WAYLAND_DEBUG): a toplevel with the title
# "Morvo" and the app id of the menu entry, configured by the compositor, a buffer attached to its
# surface and committed, and a frame callback on that surface answered by the compositor, which
# it sends once it has put the surface on its output. The window (its window geometry, the part of
# the surface the compositor places) must fit on the 1366×768 output below weston's 32-pixel top
# panel, though a Wayland client is told the whole output as its free area.
# With MORVO_WAYLAND_SHOT set, a screenshot of the output with the window on it is written there.
# Exits 77 (skipped) where weston is not installed.
set -euo pipefail

morvo=$1
app_id=app.morvo.Morvo

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if ! command -v weston >/dev/null; then
    echo "SKIP: weston is not installed (scripts/install-deps.sh installs it): the Wayland session is not tested"
    exit 77
fi

work=$(mktemp -d)
weston_pid=""
morvo_pid=""
cleanup() {
    set +e
    for pid in $morvo_pid $weston_pid; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

runtime=$work/runtime
mkdir -p "$runtime" "$work/home/.config" "$work/home/.local/share" "$work/home/.local/state" "$work/home/.cache" \
    "$work/tiny"
chmod 700 "$runtime"
# Everything here, weston and the app alike, works in a home of its own.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
    XDG_STATE_HOME=$work/home/.local/state XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$runtime
printf 'hello\n' >"$work/tiny/note.txt"

socket=morvo-test
# weston's desktop shell puts a panel of 32 pixels along the top of the output.
output_width=1366 output_height=768 panel=32
# A screenshot needs a renderer that draws (headless draws nothing by default) and, in weston 10,
# the debug protocols that let a client take one.
shot_options=()
[ -z "${MORVO_WAYLAND_SHOT:-}" ] || shot_options=(--use-pixman --debug)
# The panel is drawn by the desktop shell's own client, which weston starts; only once it is drawn
# does weston keep its room from windows. The client's protocol log (it inherits WAYLAND_DEBUG and
# weston's output) says when: it tells weston the desktop is ready.
XDG_RUNTIME_DIR=$runtime WAYLAND_DEBUG=client weston --backend=headless-backend.so --socket=$socket \
    --width=$output_width --height=$output_height --idle-time=0 "${shot_options[@]}" >"$work/weston.log" 2>&1 &
weston_pid=$!
deadline=$((SECONDS + 20))
until [ -S "$runtime/$socket" ] && grep -q 'desktop_ready()' "$work/weston.log"; do
    kill -0 "$weston_pid" 2>/dev/null || { cat "$work/weston.log"; fail "weston did not start"; }
    [ "$SECONDS" -lt "$deadline" ] || { tail -n 40 "$work/weston.log"; fail "weston's desktop did not come up"; }
    sleep 0.1
done

# Reads a WAYLAND_DEBUG log; prints "shown WIDTH HEIGHT" (the window geometry last set) once the
# toplevel's surface was presented, else what is missing.
cat >"$work/surface.py" <<'PY'
import re
import sys

app_id = sys.argv[2]
message = re.compile(r"^\[[0-9. ]+\]\s+(-> )?(?:\{[^}]*\} )?(\w+)@(\d+)\.(\w+)\((.*)\)\s*$")
surface_of_xdg = {}      # xdg_surface id -> wl_surface id
xdg_of_toplevel = {}     # xdg_toplevel id -> xdg_surface id
frame_of = {}            # wl_callback id -> wl_surface id
geometry = {}            # xdg_surface id -> the last window geometry set, [x, y, width, height]
titled = set(); named = set(); configured = set(); attached = set(); committed = set(); presented = set()
for line in open(sys.argv[1], errors="replace"):
    m = message.match(line)
    if not m:
        continue
    sent, interface, number, name, args = m.group(1) is not None, m.group(2), int(m.group(3)), m.group(4), m.group(5)
    ids = [int(i) for i in re.findall(r"@(\d+)", args)]
    if sent and interface == "xdg_wm_base" and name == "get_xdg_surface":
        surface_of_xdg[ids[0]] = ids[1]
    elif sent and interface == "xdg_surface" and name == "get_toplevel":
        xdg_of_toplevel[ids[0]] = number
    elif sent and interface == "xdg_surface" and name == "set_window_geometry":
        geometry[number] = [int(v) for v in args.split(",")]
    elif sent and interface == "xdg_toplevel" and name == "set_title" and args == '"Morvo"':
        titled.add(xdg_of_toplevel.get(number))
    elif sent and interface == "xdg_toplevel" and name == "set_app_id" and args == f'"{app_id}"':
        named.add(xdg_of_toplevel.get(number))
    elif not sent and interface == "xdg_surface" and name == "configure":
        configured.add(number)
    elif sent and interface == "wl_surface" and name == "attach" and args.startswith("wl_buffer@"):
        attached.add(number)
    elif sent and interface == "wl_surface" and name == "commit" and number in attached:
        committed.add(number)
    elif sent and interface == "wl_surface" and name == "frame":
        frame_of[ids[0]] = number
    elif not sent and interface == "wl_callback" and name == "done" and number in frame_of:
        presented.add(frame_of.pop(number))
window = [x for x in titled & named if x is not None]
if not window:
    print("no toplevel titled Morvo with the app id " + app_id)
    sys.exit()
x = window[0]
surface = surface_of_xdg.get(x)
steps = [("configured by the compositor", x in configured), ("given a buffer", surface in committed),
         ("presented by the compositor", surface in presented),
         ("given a window geometry", x in geometry)]
missing = [what for what, done in steps if not done]
print("shown %d %d" % tuple(geometry[x][2:]) if not missing else "the toplevel was not " + ", ".join(missing))
PY

run_case() {
    local name=$1
    shift
    local log=$work/$name.log
    (cd "$work" && exec env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$work/home" \
        XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=$socket WAYLAND_DEBUG=client "$@" \
        "$morvo" --scan "$work/tiny") >"$work/$name.out" 2>"$log" &
    morvo_pid=$!
    local state="" deadline=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$deadline" ]; do
        kill -0 "$morvo_pid" 2>/dev/null || { grep -v '^\[' "$log" | tail -n 20; fail "$name: morvo exited at start-up"; }
        state=$(python3 "$work/surface.py" "$log" "$app_id")
        [[ $state == shown* ]] && break
        sleep 0.5
    done
    [[ $state == shown* ]] || { grep -v '^\[' "$log" | tail -n 20; fail "$name: $state"; }
    # Once the window is up it has settled on its size (the window fits itself to its frame then).
    sleep 1
    read -r _ width height < <(python3 "$work/surface.py" "$log" "$app_id")
    if [ -n "${MORVO_WAYLAND_SHOT:-}" ]; then
        (cd "$work" && env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=$socket \
            weston-screenshooter) && mv "$work"/wayland-screenshot-*.png "${MORVO_WAYLAND_SHOT%.png}-$name.png" ||
            echo "$name: no screenshot (weston-screenshooter failed)"
    fi
    [ "$width" -le "$output_width" ] && [ "$height" -le $((output_height - panel)) ] ||
        fail "$name: the window is ${width}×${height}: it does not fit on the ${output_width}×${output_height} output" \
            "below the ${panel}-pixel panel"
    kill -TERM "$morvo_pid"
    local status=0
    wait "$morvo_pid" || status=$?
    morvo_pid=""
    [ "$status" -eq 0 ] || { grep -v '^\[' "$log" | tail -n 20; fail "$name: morvo ended with status $status when asked to quit"; }
    echo "$name: the ${width}×${height} window was configured, drawn and presented by weston; morvo quit with status 0"
}

run_case wayland-platform QT_QPA_PLATFORM=wayland
run_case wayland-session XDG_SESSION_TYPE=wayland
