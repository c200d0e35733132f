#!/usr/bin/env bash
# Cold scans: a tree on an ext4 image over a loop device with direct I/O, attached and mounted
# afresh before every run, so that neither the page cache nor the inode and directory caches hold
# any of it. Needs root.
#
#   Benchmarks/cold-scan.sh make IMAGE SOURCE [SIZE]
#       makes IMAGE (an ext4 file system of SIZE, default 8G, sparse) holding a copy of SOURCE
#       as its folder "tree"
#   Benchmarks/cold-scan.sh run IMAGE ROUNDS COMMAND...
#       runs each COMMAND (one shell word each, "{}" standing for the tree's path) in turn, ROUNDS
#       times, each on a fresh mount; prints each run's wall time and each command's median
#
# For example, with the tree of 250,000 entries:
#   Benchmarks/cold-scan.sh make /work/benchdata/cold.img /work/benchdata/home
#   Benchmarks/cold-scan.sh run /work/benchdata/cold.img 5 \
#       "build/default/Benchmarks/morvo-bench scan {}" "gdu -n -p {}"
#
# The loop device and the mount are taken back however the script ends.
set -euo pipefail

usage() {
    sed -n '2,19p' "$0" >&2
    exit 2
}

[[ $(id -u) -eq 0 ]] || { echo "cold-scan.sh: needs root (loop devices and mounts)" >&2; exit 2; }
[[ $# -ge 3 ]] || usage

device=""
mountPoint=""
cleanup() {
    if [[ -n $mountPoint ]]; then
        mountpoint -q "$mountPoint" && umount "$mountPoint"
        rmdir "$mountPoint"
        mountPoint=""
    fi
    if [[ -n $device ]]; then
        losetup -d "$device"
        device=""
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Attaches IMAGE with direct I/O (reads bypass the host's page cache) and mounts it.
attach() {
    local image=$1 options=$2
    device=$(losetup --find --show --direct-io=on "$image")
    mountPoint=$(mktemp -d /tmp/cold-scan.XXXXXX)
    mount -o "$options" "$device" "$mountPoint"
}

case $1 in
make)
    image=$2 source=$3 size=${4:-8G}
    [[ -d $source ]] || { echo "cold-scan.sh: no folder $source" >&2; exit 2; }
    [[ ! -e $image ]] || { echo "cold-scan.sh: $image exists" >&2; exit 2; }
    truncate -s "$size" "$image"
    mkfs.ext4 -q -F "$image"
    attach "$image" rw
    cp -a --sparse=always "$source" "$mountPoint/tree"
    sync -f "$mountPoint"
    cleanup
    echo "made $image"
    ;;
run)
    image=$2 rounds=$3
    shift 3
    [[ -f $image && $rounds =~ ^[0-9]+$ && $# -ge 1 ]] || usage
    declare -A times
    for ((round = 1; round <= rounds; round++)); do
        for ((i = 1; i <= $#; i++)); do
            command=${!i}
            attach "$image" ro
            line=${command//\{\}/$mountPoint/tree}
            start=$(date +%s.%N)
            bash -c "$line" >/dev/null
            end=$(date +%s.%N)
            cleanup
            seconds=$(echo "$end - $start" | bc -l)
            times[$i]+="$seconds "
            printf 'round %d  %.3f s  %s\n' "$round" "$seconds" "$command"
        done
    done
    for ((i = 1; i <= $#; i++)); do
        median=$(tr ' ' '\n' <<<"${times[$i]}" | grep . | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}')
        printf 'median %.3f s  %s\n' "$median" "${!i}"
    done
    ;;
*)
    usage
    ;;
esac
