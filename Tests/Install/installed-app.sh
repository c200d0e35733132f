#!/usr/bin/env bash
# installed-app.sh BUILD_DIR [CMAKE]: installs the build into a temporary prefix (with a space in
# its path, as a home folder may have) and checks what a desktop user gets: a valid menu entry that
# names the installed program by its absolute path, the icon it names at every size of the hicolor
# theme, and the installed morvo, found and started by GLib through the entry (as a menu, dock or
# `gtk-launch` does) with its folder off PATH and an empty home, drawing its window on a virtual
# display, carrying Morvo's icon and staying up.
#
# The window is read back from Xvfb's own framebuffer file (-fbdir): the app has no screenshot
# option, and a process that merely stays alive proves nothing about what it drew.
set -euo pipefail

build_dir=$1
cmake=${2:-cmake}
source_dir=${3:-$(dirname "$0")/../..}
icon_sizes=(16 24 32 48 64 128 256 512)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

work=$(mktemp -d)
morvo_pid=""
xvfb_pid=""
cleanup() {
    set +e
    # morvo was started by GLib, not by this shell: its end is watched, not waited for.
    for pid in $morvo_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Everything here, the install and the app alike, works in a home of its own.
home=$work/home
mkdir -p "$home/.config" "$home/.local/share" "$home/.local/state" "$home/.cache" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_STATE_HOME=$home/.local/state XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$work/runtime

prefix="$work/a prefix"
"$cmake" --install "$build_dir" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

# --- the menu entry ---
[ -x "$prefix/bin/morvo" ] || fail "no executable bin/morvo"
app_id=app.morvo.Morvo
entry=$prefix/share/applications/$app_id.desktop
[ -f "$entry" ] || fail "no menu entry share/applications/$app_id.desktop"
if command -v desktop-file-validate >/dev/null; then
    # Warnings and hints exit 0 but still print: any output counts.
    report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
    [ -z "$report" ] || fail "desktop-file-validate: $report"
else
    echo "desktop-file-validate is not installed: the entry's syntax is not checked"
fi
key() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
[ "$(key Name)" = "Morvo" ] || fail "Name is '$(key Name)'"
# A path with a space is quoted in Exec (and the quotes' backslash escapes doubled in the file).
[ "$(key Exec)" = "\"$prefix/bin/morvo\"" ] || fail "Exec is '$(key Exec)'"
[ "$(key TryExec)" = "$prefix/bin/morvo" ] || fail "TryExec is '$(key TryExec)'"
icon=$(key Icon)
[ "$icon" = "$app_id" ] || fail "the entry names the icon '$icon'"

# --- the AppStream metadata: valid, and its screenshots the project's own pictures ---
metainfo=$prefix/share/metainfo/$app_id.metainfo.xml
[ -f "$metainfo" ] || fail "no share/metainfo/$app_id.metainfo.xml"
if command -v appstreamcli >/dev/null; then
    report=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
    ! grep -q -E '^[EW]:' <<<"$report" || fail "appstreamcli validate: $report"
else
    echo "appstreamcli is not installed: the metadata is not validated"
fi
# Each screenshot is docs/screenshots/NAME, published as https://morvo.app/screenshots/NAME, at
# the size the metadata gives.
shots=0
while read -r width height name; do
    png=$source_dir/docs/screenshots/$name
    [ -f "$png" ] || fail "the metadata shows $name, which is not in docs/screenshots"
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
    [ "$w x $h" = "$width x $height" ] || fail "docs/screenshots/$name is $w x $h, the metadata says $width x $height"
    shots=$((shots + 1))
done < <(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">https://morvo.app/screenshots/\([^<]*\)</image>.*|\1 \2 \3|p' "$metainfo")
[ "$shots" -ge 1 ] || fail "the metadata shows no screenshot of docs/screenshots"
[ "$shots" -eq "$(grep -c '<image' "$metainfo")" ] || fail "a screenshot of the metadata is not one of docs/screenshots"

# --- the icon at every size, a PNG of exactly that many pixels ---
png_signature="137 80 78 71 13 10 26 10"
for size in "${icon_sizes[@]}"; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
    [ -f "$png" ] || fail "no icon ${size}x${size}/apps/$icon.png"
    signature=$(od -An -tu1 -N8 "$png" | xargs)
    [ "$signature" = "$png_signature" ] || fail "$png is not a PNG"
    # IHDR follows the signature: length, type, then width and height, big-endian.
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
    [ "$width x $height" = "$size x $size" ] || fail "$png is $width x $height pixels"
done

# --- the installed app, on a virtual display ---
command -v Xvfb >/dev/null || fail "Xvfb is not installed (scripts/install-deps.sh installs it)"
mkdir -p "$work/elsewhere" "$work/fb" "$work/tiny/folder"
printf 'hello\n' >"$work/tiny/note.txt"
head -c 50000 /dev/zero >"$work/tiny/folder/data.bin"

# The window opens at 1340 by 860 at the top left of an otherwise empty screen.
Xvfb -screen 0 1340x900x24 -fbdir "$work/fb" -nolisten tcp -displayfd 3 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
deadline=$((SECONDS + 20))
while [ "$SECONDS" -lt "$deadline" ]; do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
    sleep 0.1
done
display=$(head -n 1 "$work/display")
[ -n "$display" ] || fail "Xvfb named no display"

# GLib looks the entry up by its id in XDG_DATA_DIRS, as `gtk-launch app.morvo.Morvo` does, and
# starts what it names; the prefix's bin folder is not on PATH. It prints the started process's id.
cat >"$work/launch.py" <<'PY'
import sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib

entry_id, entry_file, program = sys.argv[1:4]
info = Gio.DesktopAppInfo.new(entry_id)
if info is None:
    sys.exit(f"GLib finds no application {entry_id}")
if info.get_filename() != entry_file:
    sys.exit(f"GLib found {entry_id} at {info.get_filename()}")
command = GLib.shell_parse_argv(info.get_commandline())[1]
if command[0] != program:
    sys.exit(f"the entry starts {command[0]}")
if Gio.DesktopAppInfo.new_from_filename(entry_file) is None:
    sys.exit("GLib cannot load the entry from its file")
started = []
info.launch_uris_as_manager([], None, GLib.SpawnFlags.DEFAULT, None, None,
                            lambda _info, pid, _data: started.append(pid), None)
if not started:
    sys.exit("GLib started nothing")
print(started[0])
PY
command -v /usr/bin/python3 >/dev/null || fail "python3 is not installed (scripts/install-deps.sh installs it)"
(cd "$work/elsewhere" && exec env -i PATH="/usr/bin:/bin" LANG=C.UTF-8 HOME="$home" \
    XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_STATE_HOME="$home/.local/state" \
    XDG_CACHE_HOME="$home/.cache" XDG_DATA_DIRS="$prefix/share:/usr/share" XDG_RUNTIME_DIR="$work/runtime" DISPLAY=":$display" \
    QT_QPA_PLATFORM=xcb /usr/bin/python3 "$work/launch.py" "$app_id.desktop" "$entry" "$prefix/bin/morvo") \
    >"$work/launch.out" 2>"$work/morvo.log" || { cat "$work/morvo.log"; fail "GLib did not start the entry"; }
morvo_pid=$(cat "$work/launch.out")
[[ "$morvo_pid" =~ ^[0-9]+$ ]] || fail "GLib reported '$morvo_pid' as the started process"

# Pixels of the window's three surfaces in the dark appearance (the default in an empty home):
# the background, the sidebar and the panels. The framebuffer file is an XWD image: a header of
# 32-bit big-endian fields (header_size first, bits_per_pixel the 12th, ncolors the 20th), a
# colour map of 12 bytes an entry, then the pixels.
framebuffer=$work/fb/Xvfb_screen0
[ -s "$framebuffer" ] || fail "Xvfb wrote no framebuffer file"
read -r -a header < <(od -An -tu4 --endian=big -N100 "$framebuffer" | xargs)
[ "${header[11]}" = 32 ] || fail "the framebuffer has ${header[11]} bits a pixel"
pixels_offset=$((header[0] + header[19] * 12))
surface_pixels() {
    od -An -v -tx4 -w4 -j "$pixels_offset" "$framebuffer" | grep -c -E '^ ..(101117|15161e|191b25)$' || true
}
window_pixels=$((1340 * 860))
drawn=0
deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ]; do
    kill -0 "$morvo_pid" 2>/dev/null || { cat "$work/morvo.log"; fail "morvo exited at start-up"; }
    drawn=$(surface_pixels)
    [ "$drawn" -ge $((window_pixels / 3)) ] && break
    sleep 0.5
done
[ "$drawn" -ge $((window_pixels / 3)) ] ||
    fail "the window was not drawn: $drawn of $window_pixels pixels show its surfaces"

# The window carries Morvo's icon (_NET_WM_ICON), not the toolkit's generic one: its images show
# the mark's sparkle in the accent #B4A2FF (0xffb4a2ff as a 32-bit ARGB value) on its tile, #242233.
# Its class is the entry's StartupWMClass, by which an X11 dock matches it to the entry.
if command -v xprop >/dev/null && command -v xwininfo >/dev/null; then
    wm_class=$(key StartupWMClass)
    window=$(DISPLAY=":$display" xwininfo -root -tree | grep -F "\"$wm_class\")" | awk '{ print $1; exit }')
    [ -n "$window" ] || fail "no window of the class '$wm_class' (the entry's StartupWMClass)"
    icon_values=$(DISPLAY=":$display" xprop -id "$window" -notype -f _NET_WM_ICON 32c _NET_WM_ICON 2>&1)
    pixels_of() { printf '%s\n' "$icon_values" | tr ',' '\n' | grep -c -x " *$1" || true; }
    sparkle=$(pixels_of 4290028287)
    tile=$(pixels_of 4280558131)
    [ "$sparkle" -ge 100 ] && [ "$tile" -ge 1000 ] ||
        fail "the window's icon is not Morvo's: $sparkle pixels show the sparkle, $tile the tile"
    echo "the window's icon is Morvo's: $sparkle pixels of its sparkle, $tile of its tile"
else
    echo "xprop or xwininfo is not installed: the window's icon and class are not checked"
fi

sleep 3
kill -0 "$morvo_pid" 2>/dev/null || { cat "$work/morvo.log"; fail "morvo exited after drawing its window"; }
echo "installed morvo, started by GLib from its menu entry, drew $drawn of $window_pixels window pixels in its surface colours"
if [ -s "$work/morvo.log" ]; then
    echo "morvo printed:"
    cat "$work/morvo.log"
fi
