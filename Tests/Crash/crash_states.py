#!/usr/bin/env python3
"""Crash states of a move to the Trash, as a power cut leaves them, checked before and after the
next start.

An ext4 image (default options) on a loop device, whose backing file lives on a btrfs (itself on
a loop device over a file in a private tmpfs), holds a folder of items, the home Trash and the
mover's journal. While morvo-crash-driver moves the items, and for ten seconds after, the image is
cloned (FICLONE) at random moments: each clone is what the disk held at that moment. Each clone is
checked with e2fsck, mounted on the same loop device and mount point, and compared with the
items' sha256 manifest: every item is where it was or in files/ beside a whole record of its
original path, and no record stands without its item; then the driver's next start runs and the
clone is checked again. The states must all be sound after the next start.

The test calibrates itself first: the same move with a mover that puts nothing on disk itself
(MORVO_CRASH_NO_SYNC=1) must leave faulty states, else the clones are not real crash states (it is
tried up to three times: anything else on the machine that syncs every file system makes its states
sound too).

usage: crash_states.py DRIVER [--states N] [--items N] [--mode both|sync|nosync]
Exit codes: 0 passed, 1 failed, 77 skipped (not root, or no loop devices or btrfs here).
"""
import argparse
import contextlib
import fcntl
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

FICLONE = 0x40049409
SKIP = 77


def run(*command, check=True, **kwargs):
    return subprocess.run(command, check=check, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)


def missing_requirements():
    if os.geteuid() != 0:
        return "not root"
    for tool in ("losetup", "mkfs.btrfs", "mkfs.ext4", "e2fsck", "mount", "umount"):
        if not shutil.which(tool):
            return f"no {tool}"
    if not os.path.exists("/dev/loop-control"):
        return "no loop devices"
    with open("/proc/filesystems") as f:
        kinds = f.read().split()
    for kind in ("btrfs", "ext4", "tmpfs"):
        if kind not in kinds:
            return f"no {kind} in this kernel"
    return None


class Stack:
    """Mounts and loop devices, undone in reverse order whatever happens."""

    def __init__(self):
        self.undo = []
        self.renumbered = 0  # states attached to another device than the original one

    def mount(self, *args):
        run("mount", *args)
        target = args[-1]
        self.undo.append(("umount", target))

    def unmount(self, target):
        run("umount", target)
        self.undo.remove(("umount", target))

    def attach(self, image, device=None):
        if device:
            # The same device again, for the same device number: a detached loop device can stay
            # busy for a moment. When another program took it meanwhile, any other one: the
            # device number then changes, as after a reboot, and the next start must still
            # recognise the volume.
            for attempt in range(20):
                if run("losetup", device, image, check=False).returncode == 0:
                    break
                time.sleep(0.1)
            else:
                self.renumbered += 1
                device = run("losetup", "--find", "--show", image).stdout.strip()
        else:
            device = run("losetup", "--find", "--show", image).stdout.strip()
        self.undo.append(("detach", device))
        return device

    def detach(self, device):
        run("losetup", "--detach", device)
        self.undo.remove(("detach", device))

    def close(self):
        for kind, what in reversed(self.undo):
            if kind == "umount":
                run("umount", "--lazy", what, check=False)
            else:
                run("losetup", "--detach", what, check=False)
        self.undo.clear()


def clone(source, target):
    with open(source, "rb") as src, open(target, "wb") as dst:
        fcntl.ioctl(dst.fileno(), FICLONE, src.fileno())


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def faults(mnt, manifest):
    """What is wrong with the items and the Trash under `mnt`, as short descriptions."""
    out = []
    by_hash = {digest: rel for rel, digest in manifest.items()}
    trash = os.path.join(mnt, "home/.local/share/Trash")
    files_dir, info_dir = os.path.join(trash, "files"), os.path.join(trash, "info")
    landed = {}  # item -> name in files/
    for name in sorted(os.listdir(files_dir)) if os.path.isdir(files_dir) else []:
        path = os.path.join(files_dir, name)
        digest = sha256(path) if os.path.isfile(path) else None
        rel = by_hash.get(digest)
        if rel is None:
            out.append(f"unknown entry in files/: {name}")
            continue
        landed[rel] = name
        record = os.path.join(info_dir, name + ".trashinfo")
        try:
            with open(record, "rb") as f:
                text = f.read()
        except OSError:
            out.append(f"item without record: {name}")
            continue
        original = os.path.join(mnt, rel)
        lines = text.split(b"\n")
        whole = (len(lines) == 4 and lines[0] == b"[Trash Info]" and lines[1].startswith(b"Path=")
                 and lines[2].startswith(b"DeletionDate=") and len(lines[2]) == 32 and lines[3] == b"")
        if not whole or urllib.parse.unquote_to_bytes(lines[1][5:].decode("ascii", "replace")) != original.encode():
            kind = "empty" if not text else "zeros" if not text.strip(b"\0") else "not whole"
            out.append(f"record {kind}: {name}.trashinfo")
    for name in sorted(os.listdir(info_dir)) if os.path.isdir(info_dir) else []:
        if not name.endswith(".trashinfo"):
            out.append(f"stray file in info/: {name}")
        elif not os.path.lexists(os.path.join(files_dir, name[: -len(".trashinfo")])):
            out.append(f"record without item: {name}")
    for rel, digest in manifest.items():
        path = os.path.join(mnt, rel)
        in_place = os.path.isfile(path) and sha256(path) == digest
        if in_place == (rel in landed):
            out.append(f"{'twice' if in_place else 'lost'}: {rel}")
    return out


def summary(found):
    kinds = {}
    for fault in found:
        kind = fault.split(":")[0]
        kinds[kind] = kinds.get(kind, 0) + 1
    return ", ".join(f"{n} {kind}" for kind, n in sorted(kinds.items()))


def scenario(driver, work, states, items, no_sync, rng):
    """Runs one move with clones taken during it and for ten seconds after; returns the number of
    states faulty before and after the next start, and of those that lost an item."""
    stack = Stack()
    label = "no-sync mover" if no_sync else "mover"
    try:
        tmpfs, btrfs, mnt = (os.path.join(work, d) for d in ("tmpfs", "btrfs", "mnt"))
        for d in (tmpfs, btrfs, mnt):
            os.makedirs(d, exist_ok=True)
        stack.mount("-t", "tmpfs", "-o", "size=2g", "morvo-crash", tmpfs)
        backing = os.path.join(tmpfs, "btrfs.img")
        with open(backing, "wb") as f:
            f.truncate(1536 << 20)
        btrfs_device = stack.attach(backing)
        run("mkfs.btrfs", "-q", "-f", btrfs_device)
        stack.mount(btrfs_device, btrfs)
        image = os.path.join(btrfs, "ext4.img")
        with open(image, "wb") as f:
            f.truncate(256 << 20)
        run("mkfs.ext4", "-q", "-F", image)
        device = stack.attach(image)
        stack.mount(device, mnt)

        source = os.path.join(mnt, "src")
        os.makedirs(source)
        manifest = {}
        for i in range(items):
            rel = f"src/item{i:05d}.txt"
            data = f"item {i} {rng.getrandbits(64):016x}\n".encode() * (1 + i % 7)
            with open(os.path.join(mnt, rel), "wb") as f:
                f.write(data)
            manifest[rel] = hashlib.sha256(data).hexdigest()
        home = os.path.join(mnt, "home")
        os.makedirs(os.path.join(home, ".local/share"))
        os.makedirs(os.path.join(home, ".local/state"))
        os.sync()
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_STATE_HOME=os.path.join(home, ".local/state"))
        env.pop("MORVO_CRASH_NO_SYNC", None)
        if no_sync:
            env["MORVO_CRASH_NO_SYNC"] = "1"

        clones = []
        def take():
            target = os.path.join(btrfs, f"state{len(clones):03d}.img")
            clone(image, target)
            clones.append(target)

        start = time.monotonic()
        mover = subprocess.Popen([driver, "move", source], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True)
        while mover.poll() is None and len(clones) < states // 2:
            time.sleep(rng.uniform(0, 0.05))
            take()
        output = mover.communicate()[0].strip()
        seconds = time.monotonic() - start
        if mover.returncode != 0:
            raise RuntimeError(f"{label}: the move failed ({mover.returncode}): {output}")
        ended = time.monotonic()
        for moment in sorted(rng.uniform(0, 10) for _ in range(states - len(clones))):
            time.sleep(max(0.0, ended + moment - time.monotonic()))
            take()
        stack.unmount(mnt)
        stack.detach(device)

        faulty_before = faulty_after = lost = fsck_failed = 0
        examples = []
        for index, state in enumerate(clones):
            loop = stack.attach(state, device)
            fsck = run("e2fsck", "-fy", loop, check=False)
            if fsck.returncode >= 4:
                fsck_failed += 1
                examples.append(f"state {index}: e2fsck {fsck.returncode}")
                stack.detach(loop)
                continue
            stack.mount(loop, mnt)
            before = faults(mnt, manifest)
            recovered = run(driver, "recover", env=env, check=False)
            after = faults(mnt, manifest)
            stack.unmount(mnt)
            stack.detach(loop)
            os.unlink(state)
            faulty_before += bool(before)
            faulty_after += bool(after)
            lost += any(f.startswith("lost") for f in before + after)
            if recovered.returncode != 0:
                after.append(f"recovery failed: {recovered.stdout.strip()}")
            if after and len(examples) < 3:
                examples.append(f"state {index}: {summary(after)}")
        print(f"{label}: {items} items moved in {seconds:.2f} s ({output}); {len(clones)} states, "
              f"{faulty_before} faulty after the cut, {faulty_after} faulty after the next start, "
              f"{lost} with an item lost, {fsck_failed} e2fsck failures, {stack.renumbered} on another loop device",
              flush=True)
        for example in examples:
            print(f"  {example}", flush=True)
        return faulty_after + fsck_failed, lost
    finally:
        stack.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("driver")
    parser.add_argument("--states", type=int, default=int(os.environ.get("MORVO_CRASH_STATES", "40")))
    parser.add_argument("--items", type=int, default=2000)
    parser.add_argument("--mode", choices=("both", "sync", "nosync"), default="both")
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    why = missing_requirements()
    if why:
        print(f"SKIP: the power-cut test needs root, loop devices and btrfs ({why})")
        return SKIP
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    print(f"seed {seed}", flush=True)
    rng = random.Random(seed)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))  # clean up on a timeout's kill too
    work = tempfile.mkdtemp(prefix="morvo-crash-")
    try:
        ok = True
        if args.mode in ("both", "nosync"):
            # Anything else on the machine that syncs every file system (another run of this test, a
            # package manager) puts the unsynced mover's writes on disk too; a calibration that
            # finds no faulty state is tried again before it counts.
            for attempt in range(3):
                faulty, _ = scenario(args.driver, work, args.states, args.items, True, rng)
                if faulty:
                    break
                print(f"calibration {attempt + 1}: no faulty state", flush=True)
            if faulty == 0:
                print("FAIL: a mover that syncs nothing left no faulty state: these are not real crash states")
                ok = False
        if args.mode in ("both", "sync"):
            faulty, lost = scenario(args.driver, work, args.states, args.items, False, rng)
            if faulty or lost:
                print("FAIL: faulty crash states after the next start")
                ok = False
        return 0 if ok else 1
    finally:
        with contextlib.suppress(OSError):
            shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())
