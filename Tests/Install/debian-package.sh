#!/usr/bin/env bash
# debian-package.sh BUILD_DIR [CPACK]: builds the Debian package of the build (as `make package`
# does), checks what it holds and declares and that lintian finds no error or warning in it (where
# lintian is installed), then installs it with apt-get into a throw-away copy of
# this system (an overlay of / in a private mount namespace: nothing reaches the real system),
# starts the installed morvo there on the offscreen platform, asks it to quit, and removes the
# package again, leaving none of its files behind.
# Needs root and mount namespaces; exits 77 (skipped) with one line where either is missing.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

app_id=app.morvo.Morvo

# --- inside the throw-away system: install, start, quit, remove ---
if [ "${1:-}" = --inside ]; then
    deb=$2
    export DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8
    # What the package depends on is installed here already (scripts/install-deps.sh).
    apt-get install -y -q --no-install-recommends "$deb" >/tmp/apt-install.log 2>&1 ||
        { cat /tmp/apt-install.log; fail "apt-get install $deb"; }
    [ "$(dpkg-query -W -f='${Status}' morvo)" = "install ok installed" ] || fail "morvo is not installed after apt-get"
    [ -x /usr/bin/morvo ] || fail "no /usr/bin/morvo"
    # The menu's view: GLib finds the entry by its id and would start /usr/bin/morvo.
    found=$(/usr/bin/python3 -c 'import gi; gi.require_version("Gio", "2.0"); from gi.repository import Gio
info = Gio.DesktopAppInfo.new("app.morvo.Morvo.desktop"); print(info.get_commandline() if info else "")' 2>&1) ||
        fail "python3 with GLib: $found"
    [ "$found" = /usr/bin/morvo ] || fail "GLib finds the installed entry as '$found'"
    mkdir -p /tmp/morvo-home/folder
    printf 'hello\n' >/tmp/morvo-home/folder/note.txt
    env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME=/tmp/morvo-home QT_QPA_PLATFORM=offscreen \
        /usr/bin/morvo --scan /tmp/morvo-home/folder >/tmp/morvo.log 2>&1 &
    pid=$!
    sleep 3
    kill -0 "$pid" 2>/dev/null || { cat /tmp/morvo.log; fail "the installed morvo exited at start-up"; }
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || { cat /tmp/morvo.log; fail "the installed morvo ended with status $status when asked to quit"; }
    files=$(dpkg-query -L morvo | while read -r f; do [ -f "$f" ] && echo "$f"; done)
    apt-get purge -y -q morvo >/tmp/apt-purge.log 2>&1 || { cat /tmp/apt-purge.log; fail "apt-get purge morvo"; }
    dpkg-query -W -f='${Status}' morvo 2>/dev/null | grep -q installed && fail "morvo is still installed"
    for f in $files; do [ ! -e "$f" ] || fail "$f is left after the package was removed"; done
    echo "installed with apt-get, started and quit with status 0, purged leaving none of its $(echo "$files" | wc -l) files"
    exit 0
fi

build_dir=$1
cpack=${2:-cpack}

if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "SKIP: installing the package needs root and mount namespaces (unshare -m): the package is not tested"
    exit 77
fi
for tool in dpkg-deb dpkg-shlibdeps apt-get; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh installs it)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# cpack and the rest work in a home of their own (the copy of the system has its own /tmp).
mkdir -p "$work/home/.config" "$work/home/.local/share" "$work/home/.local/state" "$work/home/.cache" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
    XDG_STATE_HOME=$work/home/.local/state XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/runtime

"$cpack" --config "$build_dir/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/package/morvo_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { cat "$work/cpack.log"; fail "cpack made no single morvo_*.deb"; }
deb=${debs[0]}

# --- what the package declares and holds ---
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = morvo ] || fail "the package is named '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "the package is for '$(field Architecture)'"
depends=$(field Depends)
for needed in libqt6widgets6 libqt6core6 libc6 fonts-inter; do
    [[ ", $depends," =~ ,\ $needed[\ ,] ]] || fail "Depends lacks $needed: $depends"
done
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for path in ./usr/bin/morvo ./usr/share/applications/$app_id.desktop ./usr/share/metainfo/$app_id.metainfo.xml \
    ./usr/share/doc/morvo/copyright ./usr/share/doc/morvo/changelog.gz ./usr/share/man/man1/morvo.1.gz \
    ./usr/share/icons/hicolor/48x48/apps/$app_id.png \
    ./usr/share/icons/hicolor/512x512/apps/$app_id.png; do
    grep -qx -- "$path" <<<"$contents" || fail "the package lacks $path"
done
stray=$(grep -v -E '^\./(usr/?(bin/?|bin/morvo|share/?|share/doc/?|share/(applications|metainfo|icons|doc/morvo|man|man/man1)(/.*)?)?)?$' <<<"$contents" || true)
[ -z "$stray" ] || fail "the package holds more than the app: $stray"

dpkg-deb -x "$deb" "$work/root"
entry=$work/root/usr/share/applications/$app_id.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = /usr/bin/morvo ] || fail "the packaged entry's Exec is '$exec_line'"
[ "$(sed -n 's/^TryExec=//p' "$entry")" = /usr/bin/morvo ] || fail "the packaged entry's TryExec is wrong"
# The changelog's latest entry is the packaged version.
changelog_version=$(gzip -dc "$work/root/usr/share/doc/morvo/changelog.gz" | sed -n '1s/^morvo (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$(field Version)" ] ||
    fail "the changelog's latest entry is for '$changelog_version', the package is $(field Version)"
if command -v lintian >/dev/null; then
    # Pedantic and informational tags are shown; an error or a warning fails.
    lintian_status=0
    report=$(lintian --pedantic --display-info --fail-on error,warning "$deb" 2>&1) || lintian_status=$?
    report=$(grep -v '^running with root privileges' <<<"$report" || true)
    [ "$lintian_status" -eq 0 ] || { echo "$report"; fail "lintian finds errors or warnings in the package"; }
    echo "lintian: ${report:-no tags}"
else
    echo "lintian is not installed (scripts/install-deps.sh installs it): the package's policy is not checked"
fi
echo "$(basename "$deb"): Depends: $depends"

# --- the throw-away system ---
script=$(readlink -f "$0")
mkdir "$work/layers"
unshare -m --propagation private bash -euo pipefail -c '
    work=$1 script=$2 deb=$3
    mount -t tmpfs tmpfs "$work/layers"
    mkdir "$work/layers/upper" "$work/layers/work" "$work/layers/root"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$work/layers/upper,workdir=$work/layers/work" "$work/layers/root"
    mount -t proc proc "$work/layers/root/proc"
    mount --rbind /dev "$work/layers/root/dev"
    mount -t tmpfs tmpfs "$work/layers/root/tmp"
    cp "$script" "$work/layers/root/tmp/debian-package.sh"
    cp "$deb" "$work/layers/root/tmp/"
    exec chroot "$work/layers/root" bash /tmp/debian-package.sh --inside "/tmp/$(basename "$deb")"
' bash "$work" "$script" "$deb" 2>&1 || fail "the package in a throw-away system"
