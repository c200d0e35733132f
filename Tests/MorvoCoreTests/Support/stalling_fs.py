#!/usr/bin/python3
"""A folder shown through FUSE that stops answering on demand, as a dead network share does.

    stalling_fs.py SOURCE MOUNTPOINT CONTROL

Mirrors SOURCE at MOUNTPOINT and serves it until unmounted. CONTROL is a folder of rules: a file
named `list`, `lookup` or `read` holds one path a line (relative to the mount, starting with "/").
While a path stands in `list`, a listing of that folder does not return; in `lookup`, a lookup of
that name (stat, open) does not return; in `read`, reading that file does not return. Each request
that starts to wait appends "OP PATH" to CONTROL/waiting, so a test knows the request is stuck
before it acts. Taking the line out of the rule file lets the waiting request go on.

The kernel is told to keep no lookups or attributes, so every stat reaches this process.
"""

import errno
import os
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations


class Stalling(Operations):
    def __init__(self, source, control):
        self.source = source
        self.control = control
        self.log_lock = threading.Lock()

    def _real(self, path):
        return self.source + path

    def _rules(self, op):
        try:
            with open(os.path.join(self.control, op)) as rules:
                return {line.rstrip("\n") for line in rules if line.strip()}
        except FileNotFoundError:
            return set()

    def _maybe_stall(self, op, path):
        if path not in self._rules(op):
            return
        with self.log_lock, open(os.path.join(self.control, "waiting"), "a") as log:
            log.write(f"{op} {path}\n")
        while path in self._rules(op):
            time.sleep(0.02)

    def _call(self, fn, *args):
        try:
            return fn(*args)
        except OSError as error:
            raise FuseOSError(error.errno or errno.EIO)

    # Lookups and attributes
    def getattr(self, path, fh=None):
        self._maybe_stall("lookup", path)
        st = self._call(os.lstat, self._real(path))
        keys = ("st_mode", "st_ino", "st_nlink", "st_uid", "st_gid", "st_size", "st_blocks",
                "st_atime", "st_mtime", "st_ctime")
        attrs = {key: getattr(st, key) for key in keys}
        for key in ("st_atime", "st_mtime", "st_ctime"):
            attrs[key] = getattr(st, key + "_ns") / 1e9
        return attrs

    def access(self, path, mode):
        self._maybe_stall("lookup", path)
        if not os.access(self._real(path), mode, follow_symlinks=False):
            raise FuseOSError(errno.EACCES)

    def readlink(self, path):
        return self._call(os.readlink, self._real(path))

    def statfs(self, path):
        st = self._call(os.statvfs, self._real(path))
        return {key: getattr(st, key) for key in ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail",
                                                  "f_ffree", "f_files", "f_flag", "f_frsize", "f_namemax")}

    # Listings
    def readdir(self, path, fh):
        self._maybe_stall("list", path)
        return [".", ".."] + self._call(os.listdir, self._real(path))

    # Contents
    def open(self, path, flags):
        return self._call(os.open, self._real(path), flags)

    def create(self, path, mode, fi=None):
        return self._call(os.open, self._real(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        self._maybe_stall("read", path)
        return self._call(os.pread, fh, size, offset)

    def write(self, path, data, offset, fh):
        return self._call(os.pwrite, fh, data, offset)

    def truncate(self, path, length, fh=None):
        self._call(os.truncate, self._real(path), length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        self._call(os.fsync, fh)

    def release(self, path, fh):
        self._call(os.close, fh)

    # Changes, so that a Trash on this volume behaves as one on a real share
    def mkdir(self, path, mode):
        self._call(os.mkdir, self._real(path), mode)

    def rename(self, old, new):
        self._call(os.rename, self._real(old), self._real(new))

    def chmod(self, path, mode):
        self._call(os.chmod, self._real(path), mode)

    def utimens(self, path, times=None):
        self._call(os.utime, self._real(path), None, ns=None if times is None else
                   tuple(int(t * 1e9) for t in times), follow_symlinks=False)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    source, mountpoint, control = (os.path.abspath(p) for p in sys.argv[1:])
    FUSE(Stalling(source, control), mountpoint, foreground=True, nothreads=False,
         entry_timeout=0, attr_timeout=0, negative_timeout=0, use_ino=True, default_permissions=True,
         fsname="stalling")


if __name__ == "__main__":
    main()
