#!/usr/bin/env bash
# real-home-untouched.sh [COMMAND...]: runs the test suite (`make test` unless a command is given)
# as a user whose home holds what a crash of a move, a stored setting and an earlier cleanup leave
# there, and checks afterwards that every byte of it is as it was and that nothing appeared
# beside it. The tests must work in homes of their own, never in the one of whoever runs them.
#
# The home is a scratch folder standing for the real one: HOME, every XDG_* folder and
# XDG_RUNTIME_DIR point into it while the suite runs. What it holds:
#   - a journal of the Trash mover, as a mover that stopped half way through a move leaves it under
#     $XDG_STATE_HOME/morvo/trash-reservations/, with the restore record it had named in the Trash;
#   - the application's settings file under $XDG_CONFIG_HOME;
#   - an item in the Trash (files/ and its info/*.trashinfo).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- make test

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The compiler cache and its temporary files stay where they are: they are the build's, not the
# tests'.
ccache=()
if command -v ccache >/dev/null; then
    dir=$(ccache -k cache_dir 2>/dev/null || true)
    tmp=$(ccache -k temporary_dir 2>/dev/null || true)
    [ -n "$dir" ] && ccache+=(CCACHE_DIR="$dir")
    [ -n "$tmp" ] && ccache+=(CCACHE_TEMPDIR="$tmp")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
work=$(realpath "$work")
home=$work/home
runtime=$work/runtime
mkdir -p "$home/.config/morvo" "$home/.local/share/Trash/files" "$home/.local/share/Trash/info" \
    "$home/.local/state/morvo/trash-reservations" "$home/.cache" "$home/Documents" "$runtime"
chmod 700 "$runtime"
# ccache makes its folder in XDG_RUNTIME_DIR whatever it is told; the user's has one already.
[ ${#ccache[@]} -eq 0 ] || mkdir "$runtime/ccache-tmp"

# The settings file, as the application stores the appearance.
printf '[General]\nmorvo.appearance=light\n' >"$home/.config/morvo/morvo.conf"
printf 'a document of the user\n' >"$home/Documents/letter.txt"

# An item moved to the Trash by an earlier cleanup.
trash=$home/.local/share/Trash
printf 'old notes\n' >"$trash/files/old-notes.txt"
printf '[Trash Info]\nPath=%s\nDeletionDate=2026-01-02T03:04:05\n' "$home/Documents/old-notes.txt" \
    >"$trash/info/old-notes.txt.trashinfo"

# A move that stopped after its restore record was named and before its item was renamed: the
# journal says so, with the record's device, inode and content, as the mover writes it.
record_text=$(printf '[Trash Info]\nPath=%s\nDeletionDate=2026-01-02T03:04:06\n' "$home/Documents/letter.txt")
printf '%s\n' "$record_text" >"$trash/info/letter.txt.trashinfo"
encode() {
    local text=$1 out="" c i
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        case "$c" in
            [A-Za-z0-9/._-]) out+=$c ;;
            *) out+=$(printf '%%%02X' "'$c") ;;
        esac
    done
    printf '%s' "$out"
}
read -r major minor inode < <(stat -c '%Hd %Ld %i' "$trash/info/letter.txt.trashinfo")
device=$(((major << 32) | minor))
{
    printf 'reserve 1 %s %s %s%%0A\n' "$(encode "$trash/info/letter.txt.trashinfo")" \
        "$(encode "$trash/files/letter.txt")" "$(encode "$record_text")"
    printf 'created 1 %s %s\n' "$device" "$inode"
} >"$home/.local/state/morvo/trash-reservations/4242-1.journal"

# What the home holds, byte for byte, with each entry's kind, mode and time of change.
listing() {
    (cd "$1" && find . -printf '%y %m %s %p -> %l\n' | LC_ALL=C sort &&
        find . -type f -printf '%T@ %p\n' | LC_ALL=C sort && find . -type f -exec sha256sum {} + | LC_ALL=C sort -k2)
}
listing "$home" >"$work/before"
listing "$runtime" >"$work/runtime-before"

echo "== $* with HOME=$home"
status=0
env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$runtime" \
    ${ccache[@]+"${ccache[@]}"} "$@" || status=$?

listing "$home" >"$work/after"
listing "$runtime" >"$work/runtime-after"
changed=0
if ! diff -u "$work/before" "$work/after"; then
    echo "the tests changed the home (- as planted, + as left)" >&2
    changed=1
fi
if ! diff -u "$work/runtime-before" "$work/runtime-after"; then
    echo "the tests left something in XDG_RUNTIME_DIR" >&2
    changed=1
fi
[ "$status" -eq 0 ] || fail "$* failed ($status)"
[ "$changed" -eq 0 ] || fail "the tests touched the files of the user who ran them"
echo "the home, its settings, its Trash and the mover's journal are as they were"
