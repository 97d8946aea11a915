#!/usr/bin/env python3
"""Seeded generator of benchmark trees: a source tree and its backup copy.

Usage:
  gentree.py make SHAPE DIR [--preset full|small] [--scale F] [--seed N] [--drift F]
  gentree.py retime DIR (same|shifted)

`make` writes DIR/src, DIR/bak and DIR/manifest.json. The same arguments always
give the same trees, byte for byte and to the nanosecond of every file time.
The backup copy keeps every file's modification time; `retime shifted` moves
the backup's times one hour ahead (the case where a quick comparison is in
doubt and must read the files) and `retime same` puts them back.

Shapes:
  many   many small files (1-64 KiB, log-uniform) spread over nested folders
  large  large files (8-64 MiB), about 30 per folder
  flat   one folder holding every file (1-4 KiB)
  chain  a chain of nested folders, one small file in each
  flat1m one folder of many files, nearly all empty: what each entry costs
  dirs   many empty nested folders and no file: what each folder costs

Drift (--drift F, the share of source files touched, default 0) cycles
through four kinds: a file missing from the backup, a backup file one byte
longer, a backup file of equal size and time whose content differs (seen
only by reading), and an extra file present only in the backup. The
manifest's drift_counts counts each kind so that a run's findings can be checked.
"""

import argparse
import json
import multiprocessing
import os
import random
import subprocess
import sys

POOL_SIZE = 8 << 20
BASE_TIME_NS = 1_600_000_000 * 10**9
SHIFT_NS = 3600 * 10**9
KIB = 1024
MIB = 1024 * 1024
GIB = 1024 * MIB
PATH_MAX = 4096

# Sizes per preset; `--scale` multiplies the counts and totals of `full`.
PRESETS = {
    "full": {
        "many": {"files": 200_000, "dirs": 20_000, "min": 1 * KIB, "max": 64 * KIB},
        "large": {"bytes": 2 * GIB, "min": 8 * MIB, "max": 64 * MIB, "per_dir": 30},
        "flat": {"files": 100_000, "min": 1 * KIB, "max": 4 * KIB},
        "chain": {"depth": 2_000, "min": 1 * KIB, "max": 4 * KIB},
        "flat1m": {"files": 1_000_000, "every": 100, "size": 1000},
        "dirs": {"dirs": 200_000},
    },
    "small": {
        "many": {"files": 1_000, "dirs": 100, "min": 1 * KIB, "max": 64 * KIB},
        "large": {"bytes": 32 * MIB, "min": 1 * MIB, "max": 4 * MIB, "per_dir": 8},
        "flat": {"files": 1_000, "min": 1 * KIB, "max": 4 * KIB},
        "chain": {"depth": 100, "min": 1 * KIB, "max": 4 * KIB},
        "flat1m": {"files": 1_000, "every": 100, "size": 1000},
        "dirs": {"dirs": 1_000},
    },
}

SHAPES = tuple(PRESETS["full"])
DRIFT_KINDS = ("missing", "size", "content", "extra")


def shape_params(shape, preset, scale):
    p = dict(PRESETS[preset][shape])
    for key in ("files", "dirs", "bytes", "depth"):
        if key in p:
            p[key] = max(1, int(p[key] * scale))
    return p


def log_uniform(rng, lo, hi):
    return int(lo * (hi / lo) ** rng.random())


class Plan:
    """Every folder and file of one tree pair, in creation order.

    dirs: relative folder paths, parents before children ("" is the root).
    files: per folder, a list of (name, size, mtime_ns, pool_offset, drift),
    where drift is None or one of DRIFT_KINDS.
    """

    def __init__(self):
        self.dirs = []
        self.files = []

    def add_dir(self, rel):
        self.dirs.append(rel)
        self.files.append([])
        return len(self.dirs) - 1


def file_entry(rng, index, lo, hi, size=None):
    name = f"f{index:06d}-{rng.getrandbits(24):06x}.bin"
    if size is None:
        size = log_uniform(rng, lo, hi)
    mtime = BASE_TIME_NS + rng.randrange(0, 300_000_000) * 10**9 + rng.randrange(10**9)
    return [name, size, mtime, rng.randrange(POOL_SIZE), None]


def plan_nested_dirs(rng, count):
    """The root and count - 1 folders below it, 20 per parent."""
    plan = Plan()
    fanout = 20
    names = [""]
    for i in range(count):
        if i == 0:
            plan.add_dir("")
            continue
        parent = names[(i - 1) // fanout]
        name = f"dir{i:05d}-{rng.getrandbits(16):04x}"
        rel = f"{parent}/{name}" if parent else name
        names.append(rel)
        plan.add_dir(rel)
    return plan


def plan_many(rng, p):
    plan = plan_nested_dirs(rng, p["dirs"])
    avg = p["files"] / p["dirs"]
    index = 0
    for d in range(p["dirs"]):
        count = rng.randint(0, max(0, int(2 * avg)))
        for _ in range(count):
            plan.files[d].append(file_entry(rng, index, p["min"], p["max"]))
            index += 1
    return plan


def plan_large(rng, p):
    plan = Plan()
    plan.add_dir("")
    total = 0
    index = 0
    d = None
    while total < p["bytes"]:
        if index % p["per_dir"] == 0:
            d = plan.add_dir(f"set{index // p['per_dir']:03d}")
        size = rng.randint(p["min"], p["max"])
        plan.files[d].append(file_entry(rng, index, p["min"], p["max"], size))
        total += size
        index += 1
    return plan


def plan_flat(rng, p):
    plan = Plan()
    plan.add_dir("")
    for index in range(p["files"]):
        plan.files[0].append(file_entry(rng, index, p["min"], p["max"]))
    return plan


def plan_flat1m(rng, p):
    # Every `every`-th file holds `size` bytes, the rest are empty: the
    # listing, not the reading, is what this shape weighs.
    plan = Plan()
    plan.add_dir("")
    for index in range(p["files"]):
        size = p["size"] if index % p["every"] == p["every"] - 1 else 0
        plan.files[0].append(file_entry(rng, index, 0, 0, size))
    return plan


def plan_chain(rng, p, root_len):
    # Keep the deepest file's absolute path within PATH_MAX: every level adds
    # "/d" and the file adds "/" plus its name.
    room = (PATH_MAX - 1 - root_len - 24) // 2
    depth = min(p["depth"], room)
    if depth < p["depth"]:
        print(f"gentree: chain depth cut from {p['depth']} to {depth} "
              f"to fit PATH_MAX under {root_len}-byte root", file=sys.stderr)
    plan = Plan()
    rel = ""
    for level in range(depth + 1):
        d = plan.add_dir(rel)
        plan.files[d].append(file_entry(rng, level, p["min"], p["max"]))
        rel = f"{rel}/d" if rel else "d"
    return plan


def mark_drift(plan, rng, share):
    """Marks about `share` of the files with a drift kind, cycling the kinds."""
    counts = {k: 0 for k in DRIFT_KINDS}
    if share <= 0:
        return counts
    turn = 0
    for files in plan.files:
        for f in files:
            if rng.random() < share:
                kind = DRIFT_KINDS[turn % len(DRIFT_KINDS)]
                if kind == "content" and f[1] == 0:
                    kind = "size"  # an empty file has no content to change
                f[4] = kind
                counts[kind] += 1
                turn += 1
    return counts


def make_plan(shape, params, seed, drift, root_len):
    rng = random.Random(f"{seed}:{shape}")
    if shape == "many":
        plan = plan_many(rng, params)
    elif shape == "large":
        plan = plan_large(rng, params)
    elif shape == "flat":
        plan = plan_flat(rng, params)
    elif shape == "flat1m":
        plan = plan_flat1m(rng, params)
    elif shape == "dirs":
        plan = plan_nested_dirs(rng, params["dirs"])
    else:
        plan = plan_chain(rng, params, root_len)
    counts = mark_drift(plan, random.Random(f"{seed}:{shape}:drift"), drift)
    return plan, counts


# --- writing -----------------------------------------------------------------

_pool = None
_plan = None
_roots = None


def make_pool(seed):
    return random.Random(f"{seed}:pool").randbytes(POOL_SIZE)


def write_content(fd, offset, size):
    view = memoryview(_pool)
    left = size
    pos = offset
    while left > 0:
        n = min(left, POOL_SIZE - pos)
        chunk = view[pos:pos + n]
        while chunk:
            written = os.write(fd, chunk)
            chunk = chunk[written:]
        left -= n
        pos = 0


def write_file(dir_fd, name, size, mtime, offset, tweak=None):
    fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644, dir_fd=dir_fd)
    try:
        write_content(fd, offset, size)
        if tweak == "size":
            os.write(fd, b"+")
        elif tweak == "content" and size > 0:
            at = size // 2
            byte = _pool[(offset + at) % POOL_SIZE] ^ 0xFF
            os.pwrite(fd, bytes([byte]), at)
        os.utime(fd, ns=(mtime, mtime))
    finally:
        os.close(fd)


def open_dir(root_fd, rel):
    return os.open(rel or ".", os.O_RDONLY | os.O_DIRECTORY, dir_fd=root_fd)


def write_dirs(units):
    src_root = os.open(_roots[0], os.O_RDONLY | os.O_DIRECTORY)
    bak_root = os.open(_roots[1], os.O_RDONLY | os.O_DIRECTORY)
    try:
        for d, lo, hi in units:
            rel = _plan.dirs[d]
            sfd = open_dir(src_root, rel)
            bfd = open_dir(bak_root, rel)
            try:
                for name, size, mtime, offset, drift in _plan.files[d][lo:hi]:
                    write_file(sfd, name, size, mtime, offset)
                    if drift == "missing":
                        continue
                    write_file(bfd, name, size, mtime, offset, drift)
                    if drift == "extra":
                        write_file(bfd, "x" + name, size, mtime, (offset + 1) % POOL_SIZE)
            finally:
                os.close(sfd)
                os.close(bfd)
    finally:
        os.close(src_root)
        os.close(bak_root)


def make_dirs(root, plan):
    # Paths relative to the root's descriptor: even the deepest chain level
    # stays within PATH_MAX (the chain's depth is cut to fit).
    root_fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for rel in plan.dirs[1:]:
            os.mkdir(rel, 0o755, dir_fd=root_fd)
    finally:
        os.close(root_fd)


def run_parallel(func, plan, jobs):
    """Runs func over (folder, first, end) slices of the plan's files on
    `jobs` processes; a big folder is cut so that every process gets work."""
    units = []
    for d, files in enumerate(plan.files):
        step = 1000
        for lo in range(0, max(1, len(files)), step):
            part = files[lo:lo + step]
            units.append((sum(f[1] for f in part), (d, lo, lo + step)))
    units.sort(key=lambda u: -u[0])
    n = max(1, min(len(units), jobs * 8))
    chunks = [[u[1] for u in units[i::n]] for i in range(n)]
    if jobs <= 1 or n == 1:
        for c in chunks:
            func(c)
        return
    ctx = multiprocessing.get_context("fork")
    with ctx.Pool(jobs) as pool:
        for _ in pool.imap_unordered(func, chunks):
            pass


def cmd_make(args):
    global _pool, _plan, _roots
    out = os.path.abspath(args.dir)
    params = shape_params(args.shape, args.preset, args.scale)
    wanted = {"shape": args.shape, "preset": args.preset, "scale": args.scale,
              "seed": args.seed, "drift": args.drift, "params": params}
    manifest_path = os.path.join(out, "manifest.json")
    if os.path.exists(manifest_path) and not args.force:
        with open(manifest_path) as f:
            have = json.load(f)
        if {k: have.get(k) for k in wanted} == wanted:
            print(f"gentree: {out} already holds this tree", file=sys.stderr)
            return 0
    if os.path.exists(out):
        subprocess.run(["rm", "-rf", "--", out], check=True)
    src, bak = os.path.join(out, "src"), os.path.join(out, "bak")
    os.makedirs(src)
    os.makedirs(bak)
    plan, drift = make_plan(args.shape, params, args.seed, args.drift, len(src))
    make_dirs(src, plan)
    make_dirs(bak, plan)
    _pool, _plan, _roots = make_pool(args.seed), plan, (src, bak)
    run_parallel(write_dirs, plan, args.jobs)
    os.sync()
    files = sum(len(f) for f in plan.files)
    manifest = dict(wanted)
    manifest.update({
        "dirs": len(plan.dirs),
        "files": files,
        "bytes": sum(f[1] for fs in plan.files for f in fs),
        "drift_counts": drift,
        "backup_times": "same",
    })
    with open(manifest_path, "w") as f:
        json.dump(manifest, f, indent=2)
    print(f"gentree: {args.shape}: {files} files, {len(plan.dirs)} folders, "
          f"{manifest['bytes'] / MIB:.1f} MiB per side", file=sys.stderr)
    return 0


def retime_dirs(units):
    bak_root = os.open(_roots[1], os.O_RDONLY | os.O_DIRECTORY)
    try:
        for d, lo, hi in units:
            bfd = open_dir(bak_root, _plan.dirs[d])
            try:
                for name, _size, mtime, _offset, drift in _plan.files[d][lo:hi]:
                    if drift == "missing":
                        continue
                    t = mtime + _roots[2]
                    os.utime(name, ns=(t, t), dir_fd=bfd, follow_symlinks=False)
            finally:
                os.close(bfd)
    finally:
        os.close(bak_root)


def cmd_retime(args):
    global _plan, _roots
    out = os.path.abspath(args.dir)
    manifest_path = os.path.join(out, "manifest.json")
    with open(manifest_path) as f:
        manifest = json.load(f)
    if manifest["backup_times"] == args.times:
        return 0
    src = os.path.join(out, "src")
    plan, _ = make_plan(manifest["shape"], manifest["params"], manifest["seed"],
                        manifest["drift"], len(src))
    shift = SHIFT_NS if args.times == "shifted" else 0
    _plan, _roots = plan, (src, os.path.join(out, "bak"), shift)
    # An interrupted retime leaves the times unknown, so the next one redoes all.
    manifest["backup_times"] = "unknown"
    with open(manifest_path, "w") as f:
        json.dump(manifest, f, indent=2)
    run_parallel(retime_dirs, plan, args.jobs)
    os.sync()
    manifest["backup_times"] = args.times
    with open(manifest_path, "w") as f:
        json.dump(manifest, f, indent=2)
    return 0


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = ap.add_subparsers(dest="cmd", required=True)
    mk = sub.add_parser("make", help="write a source tree and its backup copy")
    mk.add_argument("shape", choices=SHAPES)
    mk.add_argument("dir")
    mk.add_argument("--preset", choices=tuple(PRESETS), default="full")
    mk.add_argument("--scale", type=float, default=1.0)
    mk.add_argument("--seed", type=int, default=1)
    mk.add_argument("--drift", type=float, default=0.0)
    mk.add_argument("--force", action="store_true", help="rewrite even when up to date")
    rt = sub.add_parser("retime", help="set the backup's file times")
    rt.add_argument("dir")
    rt.add_argument("times", choices=("same", "shifted"))
    for p in (mk, rt):
        p.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    args = ap.parse_args(argv)
    return cmd_make(args) if args.cmd == "make" else cmd_retime(args)


if __name__ == "__main__":
    sys.exit(main())
