#!/usr/bin/env python3
"""deep_chain.py ROOT DEPTH [NAME_BYTES] [FILES]  -- a chain of DEPTH nested folders for the
window's benchmark, each folder's name NAME_BYTES long (default 1), with FILES sparse files
(default 300) spread over the deepest levels, larger the deeper they lie, so that the large-files
list, the queue and the review all hold items at the bottom of the chain.

Paths soon pass PATH_MAX, so every folder and file is made relative to its parent's descriptor
(mkdirat/openat), never through a full path."""
import os, sys

root, depth = sys.argv[1], int(sys.argv[2])
name_bytes = int(sys.argv[3]) if len(sys.argv) > 3 else 1
files = int(sys.argv[4]) if len(sys.argv) > 4 else 300
name = ('d' * name_bytes).encode()
os.mkdir(root)
fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
# The levels that get files: the last `files` levels, a file at each (or fewer levels when the
# chain is short, several files each).
per_level = max(1, -(-files // max(depth, 1)))
first_with_files = max(0, depth - -(-files // per_level))
made = 0
for level in range(depth):
    os.mkdir(name, dir_fd=fd)
    child = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
    os.close(fd)
    fd = child
    if level >= first_with_files:
        for i in range(per_level):
            if made >= files:
                break
            f = os.open(f'file{i}.dat', os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=fd)
            os.ftruncate(f, 4096 * (1 + made))
            os.close(f)
            made += 1
os.close(fd)
