#!/usr/bin/env python3
"""Kestrun benchmark: times `kestrun --run-job` and its peers on generated trees.

Every scenario pairs a tree shape (see gentree.py) with a mode. Each tool gets
one untimed run first (warm page cache; its exit status and peak memory are
taken from it, and Kestrun's summary is checked against the generator's
manifest), then timed runs under hyperfine (or a plain timing loop when
hyperfine is missing). One table is printed at the end and saved under the
work folder's results/.

The script never fails on a number. It exits non-zero only when the harness
itself breaks or when Kestrun's verdict on a generated tree is wrong.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import gentree  # noqa: E402

MIB = 1024 * 1024
JOB = "bench"

# name, shape, backup times, Kestrun's mode. Same-time scenarios of a shape
# come first so that each tree is retimed at most once.
SCENARIOS = [
    ("many-quick", "many", "same", "quick"),
    ("many-deep", "many", "same", "deep"),
    ("many-quick-retimed", "many", "shifted", "quick"),
    ("large-quick", "large", "same", "quick"),
    ("large-deep", "large", "same", "deep"),
    ("large-quick-retimed", "large", "shifted", "quick"),
    ("flat-quick", "flat", "same", "quick"),
    ("flat-deep", "flat", "same", "deep"),
    ("chain-quick", "chain", "same", "quick"),
    ("chain-deep", "chain", "same", "deep"),
    ("flat1m-quick", "flat1m", "same", "quick"),
    ("flat1m-deep", "flat1m", "same", "deep"),
    ("dirs-quick", "dirs", "same", "quick"),
    ("dirs-deep", "dirs", "same", "deep"),
]


class Tool:
    """One row kind of the table.

    role: "kestrun"; "peer" (another program doing the same job); "floor"
    (a measured lower bound: listing or hashing both trees); "limit" (a
    computed bound, not run). sets: "quick" and/or "deep" — a quick scenario
    with retimed backups runs both sets, since Kestrun then reads every pair.
    """

    def __init__(self, name, role, sets, needs, command=None, ok_codes=(0,)):
        self.name, self.role, self.sets = name, role, sets
        self.needs = needs          # list of (executable, Debian package)
        self.command = command      # function(ctx) -> shell command text
        self.ok_codes = ok_codes


def q(path):
    return shlex.quote(path)


def xargs_batch(ctx):
    # About four batches per core: every core stays busy on trees of few, big
    # files, and few processes are started on trees of many small ones.
    files = 2 * ctx.manifest["files"]
    return max(1, -(-files // (ctx.cores * 4)))


TOOLS = [
    Tool("kestrun", "kestrun", ("quick", "deep"), [],
         lambda c: f"env XDG_DATA_HOME={q(c.xdg)} {q(c.kestrun)} --run-job {JOB}",
         (0, 1)),
    Tool("rsync -rn", "peer", ("quick",), [("rsync", "rsync")],
         lambda c: f"rsync -rn --delete --itemize-changes {q(c.src)}/ {q(c.bak)}/ >/dev/null"),
    Tool("rclone check --size-only", "peer", ("quick",), [("rclone", "rclone")],
         lambda c: f"rclone check --config '' --size-only {q(c.src)} {q(c.bak)} >/dev/null 2>&1",
         (0, 1)),
    Tool("find listing", "floor", ("quick",), [("find", "findutils")],
         lambda c: f"find {q(c.src)} {q(c.bak)} -printf '%s %T@\\n' >/dev/null"),
    Tool("rsync -rcn", "peer", ("deep",), [("rsync", "rsync")],
         lambda c: f"rsync -rcn --delete {q(c.src)}/ {q(c.bak)}/ >/dev/null"),
    Tool("rclone check", "peer", ("deep",), [("rclone", "rclone")],
         lambda c: f"rclone check --config '' {q(c.src)} {q(c.bak)} >/dev/null 2>&1",
         (0, 1)),
    Tool("hashdeep audit", "peer", ("deep",), [("hashdeep", "hashdeep")],
         lambda c: (f"cd {q(c.src)} && hashdeep -c sha256 -r -l . >{q(c.scratch)}/known"
                    f" && cd {q(c.bak)} && hashdeep -c sha256 -r -l -a -k {q(c.scratch)}/known ."
                    " >/dev/null 2>&1"),
         (0, 1)),
    Tool("diff -rq", "peer", ("deep",), [("diff", "diffutils")],
         lambda c: f"diff -rq {q(c.src)} {q(c.bak)} >/dev/null", (0, 1)),
    Tool("sha256sum x{cores}", "floor", ("deep",),
         [("sha256sum", "coreutils"), ("xargs", "findutils"), ("find", "findutils")],
         lambda c: (f"find {q(c.src)} {q(c.bak)} -type f -print0"
                    f" | xargs -0 -P {c.cores} -n {xargs_batch(c)} sha256sum >/dev/null")),
    Tool("sha256 limit (openssl x{cores})", "limit", ("deep",), [("openssl", "openssl")]),
]

PACKAGES_OF_HARNESS = [("hyperfine", "hyperfine"), ("/usr/bin/time", "time")]


class Ctx:
    """What a tool's command needs for one scenario."""

    def __init__(self, **kw):
        self.__dict__.update(kw)


# --- helpers -----------------------------------------------------------------

_T0 = time.time()


def log(msg):
    print(f"[{time.time() - _T0:6.1f}s] {msg}", file=sys.stderr, flush=True)


def have(exe):
    return shutil.which(exe) is not None if not exe.startswith("/") else os.access(exe, os.X_OK)


def install_missing(needs, allow):
    """Installs the Debian packages of missing executables, when allowed."""
    missing = sorted({pkg for exe, pkg in needs if not have(exe)})
    if not missing or not allow:
        return
    if os.geteuid() != 0 or not have("apt-get"):
        log(f"bench: cannot install {' '.join(missing)} (not root or no apt-get)")
        return
    log(f"bench: installing {' '.join(missing)}")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    cmd = ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing
    if subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
        subprocess.run(["apt-get", "update", "-qq"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def cores():
    return len(os.sched_getaffinity(0))


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def mem_total_gib():
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemTotal:"):
                    return int(line.split()[1]) / (1024 * 1024)
    except OSError:
        pass
    return 0.0


def openssl_sha256_rate(seconds):
    """Single-core SHA-256 throughput in bytes per second, 512 KiB blocks."""
    out = subprocess.run(
        ["openssl", "speed", "-seconds", str(seconds), "-bytes", "524288", "-evp", "sha256"],
        capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = re.match(r"^sha256\s+([\d.]+)k\s*$", line.strip())
        if m:
            return float(m.group(1)) * 1000
    return None


def parse_time_v(path):
    """Peak resident memory in bytes from a `/usr/bin/time -v` report."""
    try:
        with open(path) as f:
            for line in f:
                if "Maximum resident set size" in line:
                    return int(line.rsplit(":", 1)[1]) * 1024
    except (OSError, ValueError):
        pass
    return None


# --- Kestrun -----------------------------------------------------------------

def kestrun_data(xdg):
    return os.path.join(xdg, "Morrowfen", "Kestrun")


def write_job(xdg, src, bak, deep):
    data = kestrun_data(xdg)
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "jobs.json"), "w") as f:
        json.dump([{"name": JOB, "source": src, "backup": bak, "deep": deep}], f, indent=2)


def clear_runs_command(xdg):
    return f"rm -rf {q(os.path.join(kestrun_data(xdg), 'runs'))}"


def expected_counts(manifest, mode, times):
    d = manifest["drift_counts"]
    reads = mode == "deep" or times == "shifted"
    modified = d["size"] + (d["content"] if reads else 0)
    compared = manifest["files"] + d["extra"]
    drift = d["missing"] + d["extra"] + modified
    return {"files_compared": compared, "files_ok": compared - drift,
            "missing": d["missing"], "extra": d["extra"], "modified": modified,
            "unreadable": 0, "dirs_done": manifest["dirs"]}


def check_kestrun(xdg, manifest, mode, times, code):
    """Checks the run's exit status and summary against the manifest.
    Returns None when right, else the reason."""
    want = expected_counts(manifest, mode, times)
    drift = want["missing"] + want["extra"] + want["modified"]
    want_code = 1 if drift else 0
    if code != want_code:
        return f"exit {code}, expected {want_code}"
    runs = os.path.join(kestrun_data(xdg), "runs", JOB)
    summaries = []
    for root, _dirs, files in os.walk(runs):
        if "summary.json" in files:
            summaries.append(os.path.join(root, "summary.json"))
    if len(summaries) != 1:
        return f"{len(summaries)} summary.json files in {runs}, expected 1"
    try:
        with open(summaries[0]) as f:
            counts = json.load(f)["counts"]
    except (OSError, ValueError, KeyError) as e:
        return f"unreadable summary: {e}"
    wrong = [f"{k} {counts.get(k)} (expected {v})" for k, v in want.items() if counts.get(k) != v]
    return "; ".join(wrong) or None


# --- measuring ---------------------------------------------------------------

def run_once(command, prepare, timeout, scratch):
    """One untimed run under /usr/bin/time -v: (exit code, peak bytes, seconds)."""
    if prepare:
        subprocess.run(prepare, shell=True, check=False)
    report = os.path.join(scratch, "time-v.txt")
    if have("/usr/bin/time"):
        argv = ["/usr/bin/time", "-v", "-o", report, "sh", "-c", command]
    else:
        argv = ["sh", "-c", command]
    started = time.perf_counter()
    # Its own process group, so that a timeout ends the whole pipeline.
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        code = proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        return "timeout", None, timeout
    peak = parse_time_v(report) if have("/usr/bin/time") else None
    return code, peak, time.perf_counter() - started


def time_runs(jobs, runs, scratch, logf):
    """Timed runs of several (command, prepare) pairs, one after the other.

    Returns one dict per pair (median, min, max and cpu = user + system, in
    seconds, and the exit codes), or None where timing failed. hyperfine
    takes all pairs in one call, so it measures its shell's start-up once."""
    if have("hyperfine"):
        out = os.path.join(scratch, "hyperfine.json")
        argv = ["hyperfine", "--runs", str(runs), "--warmup", "0", "-i",
                "--style", "basic", "--export-json", out]
        if any(prepare for _, prepare in jobs):
            for _, prepare in jobs:
                argv += ["--prepare", prepare or "true"]
        argv += [command for command, _ in jobs]
        subprocess.run(argv, stdout=logf, stderr=logf, stdin=subprocess.DEVNULL, check=False)
        try:
            with open(out) as f:
                results = json.load(f)["results"]
            os.unlink(out)
            return [{"median": r["median"], "min": r["min"], "max": r["max"],
                     "cpu": r["user"] + r["system"], "exit_codes": r.get("exit_codes", [])}
                    for r in results]
        except (OSError, ValueError, KeyError):
            return [None] * len(jobs)
    timings = []
    for command, prepare in jobs:
        times, codes = [], []
        for _ in range(runs):
            if prepare:
                subprocess.run(prepare, shell=True, check=False)
            t = time.perf_counter()
            codes.append(subprocess.run(["sh", "-c", command], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL).returncode)
            times.append(time.perf_counter() - t)
        timings.append({"median": statistics.median(times), "min": min(times), "max": max(times),
                        "cpu": None, "exit_codes": codes})
    return timings


# --- the run -----------------------------------------------------------------

def tool_label(tool, n):
    return tool.name.replace("{cores}", str(n))


def tools_for(mode, times, wanted):
    sets = {"quick", "deep"} if times == "shifted" else {mode}
    return [t for t in TOOLS if (t.role == "kestrun" or sets & set(t.sets))
            and (not wanted or t.name.split()[0] in wanted or tool_label(t, cores()) in wanted)]


def select_scenarios(spec):
    if not spec:
        return list(SCENARIOS)
    picked = []
    for word in spec.split(","):
        word = word.strip()
        hits = [s for s in SCENARIOS if s[0] == word or s[1] == word]
        if not hits:
            raise SystemExit(f"bench: no scenario or shape named {word!r}; see --list")
        picked += [s for s in hits if s not in picked]
    return [s for s in SCENARIOS if s in picked]


def fmt_s(x):
    if x is None:
        return "-"
    return f"{x:.3f}" if x < 10 else f"{x:.1f}"


def fmt_mib(b):
    return "-" if b is None else f"{b / MIB:.0f}" if b >= 10 * MIB else f"{b / MIB:.1f}"


class Plan:
    """One benchmark run's settings and folders, taken from the options."""

    def __init__(self, args):
        self.args = args
        self.preset = "small" if args.small else "full"
        self.runs = args.runs or (2 if args.small else 5)
        self.timeout = args.timeout or (60 if args.small else 300)
        self.slow = 300
        self.scenarios = select_scenarios(args.scenarios)
        self.wanted = set(args.tools.split(",")) if args.tools else None
        self.cores = cores()
        self.work = os.path.abspath(args.work)
        self.kestrun = os.path.abspath(args.kestrun)
        scale_tag = "" if args.scale == 1.0 else f"-x{args.scale:g}"
        self.trees = os.path.join(self.work, "trees", f"{self.preset}{scale_tag}")
        self.results_dir = os.path.join(self.work, "results")
        self.stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
        self.scratch = None
        self.logf = None
        self.started = None

    def open_work(self):
        os.makedirs(self.trees, exist_ok=True)
        self.scratch = tempfile.mkdtemp(prefix="scratch-", dir=self.work)
        os.makedirs(self.results_dir, exist_ok=True)
        self.logf = open(os.path.join(self.results_dir, f"{self.stamp}.log"), "w")

    def close_work(self):
        if not self.args.keep:
            subprocess.run(["rm", "-rf", "--", self.trees], check=False)
        subprocess.run(["rm", "-rf", "--", self.scratch, os.path.join(self.work, "xdg")], check=False)
        self.logf.close()


def parse_args(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--small", action="store_true",
                    help="small trees and few runs: a smoke check in well under a minute")
    ap.add_argument("--scenarios", help="comma-separated scenario or shape names (default: all)")
    ap.add_argument("--tools", help="comma-separated tool names, first word (e.g. kestrun,rsync)")
    ap.add_argument("--runs", type=int, help="timed runs per tool (default 5, --small 2)")
    ap.add_argument("--scale", type=float, default=1.0,
                    help="multiply the full-size tree sizes (e.g. 0.5)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--drift", type=float, default=0.0,
                    help="share of files with drift in the backup (default 0: identical copies)")
    ap.add_argument("--work", default=os.path.join(HERE, "out"), help="work folder (default bench/out)")
    ap.add_argument("--kestrun", default=os.path.join(REPO, "build", "bin", "kestrun"))
    ap.add_argument("--keep", action="store_true", help="keep the generated trees")
    ap.add_argument("--no-install", action="store_true",
                    help="do not apt-get install missing peers (they are skipped)")
    ap.add_argument("--timeout", type=float,
                    help="seconds for the untimed run before a tool counts as failed "
                         "(default 300, --small 60)")
    ap.add_argument("--budget", type=float,
                    help="seconds after which the remaining scenarios run Kestrun alone")
    ap.add_argument("--list", action="store_true", help="list scenarios and tools, then stop")
    return ap.parse_args(argv)


def print_list():
    for name, shape, times, mode in SCENARIOS:
        ts = ", ".join(tool_label(t, cores()) for t in tools_for(mode, times, None))
        print(f"{name:22} {shape:6} backup times {times:8} {mode:6}  {ts}")


def prepare_tools(plan):
    """Installs missing peers when allowed; returns the notes about what is missing."""
    needs = list(PACKAGES_OF_HARNESS)
    for name, shape, times, mode in plan.scenarios:
        for t in tools_for(mode, times, plan.wanted):
            needs += t.needs
    install_missing(needs, not plan.args.no_install)
    notes = []
    if not have("hyperfine"):
        notes.append("hyperfine missing: timed with a plain loop")
    if not have("/usr/bin/time"):
        notes.append("/usr/bin/time missing: no peak memory")
    if not os.access(plan.kestrun, os.X_OK):
        notes.append(f"kestrun not found at {plan.kestrun}: skipped (build it first)")
    return notes


def measure_sha_rate(plan):
    """The single-core SHA-256 rate, when a scenario reads files and openssl is there."""
    if any(mode == "deep" or times == "shifted" for _, _, times, mode in plan.scenarios) \
            and have("openssl"):
        return openssl_sha256_rate(1 if plan.args.small else 3)
    return None


def make_scenario_tree(plan, name, shape, times, mode):
    """Writes (or reuses) the scenario's trees and Kestrun's job; returns the Ctx."""
    args = plan.args
    tree = os.path.join(plan.trees, shape)
    gentree.main(["make", shape, tree, "--preset", plan.preset, "--scale", str(args.scale),
                  "--seed", str(args.seed), "--drift", str(args.drift)])
    gentree.main(["retime", tree, times])
    with open(os.path.join(tree, "manifest.json")) as f:
        manifest = json.load(f)
    xdg = os.path.join(plan.work, "xdg", name)
    ctx = Ctx(src=os.path.join(tree, "src"), bak=os.path.join(tree, "bak"), xdg=xdg,
              kestrun=plan.kestrun, cores=plan.cores, manifest=manifest, scratch=plan.scratch)
    write_job(xdg, ctx.src, ctx.bak, mode == "deep")
    log(f"bench: {name}: {manifest['files']} files, {manifest['dirs']} folders, "
        f"{manifest['bytes'] / MIB:.0f} MiB per side")
    return ctx


def untimed_run(plan, ctx, scenario, tool, row, over_budget, sha_rate, failures):
    """Fills the row from the tool's untimed run (or says why it is skipped).

    Returns what the timed runs need, (row, tool, command, prepare, runs),
    or None when the tool is not timed."""
    name, _shape, times, mode = scenario
    label, manifest, n = row["tool"], ctx.manifest, plan.cores
    if over_budget and tool.role != "kestrun":
        row["note"] = "skipped: time budget spent"
        return None
    if tool.role == "limit":
        if sha_rate:
            row["median"] = 2 * manifest["bytes"] / (n * sha_rate)
            row["note"] = f"{sha_rate / 1e9:.2f} GB/s per core"
        else:
            row["note"] = "skipped: openssl missing"
        return None
    if tool.role == "kestrun" and not os.access(plan.kestrun, os.X_OK):
        row["note"] = "skipped: not built"
        return None
    absent = [exe for exe, _ in tool.needs if not have(exe)]
    if absent:
        row["note"] = f"skipped: {', '.join(absent)} not installed"
        return None
    command = tool.command(ctx)
    prepare = clear_runs_command(ctx.xdg) if tool.role == "kestrun" else None
    log(f"bench:   {label}")
    print(f"## {name} / {label}\n$ {command}", file=plan.logf, flush=True)
    code, peak, took = run_once(command, prepare, plan.timeout, plan.scratch)
    row["peak"] = peak
    if code == "timeout" or code not in tool.ok_codes:
        row["note"] = (f"failed: timed out after {plan.timeout:g} s" if code == "timeout"
                       else f"failed: exit {code}")
        if tool.role == "kestrun":
            failures.append(f"{name}: kestrun {row['note']}")
        return None
    if tool.role == "kestrun":
        wrong = check_kestrun(ctx.xdg, manifest, mode, times, code)
        if wrong:
            row["note"] = f"WRONG: {wrong}"
            failures.append(f"{name}: kestrun {wrong}")
    # A slow tool gets fewer timed runs, so that no tool takes much
    # longer than `slow` seconds in all.
    tool_runs = max(1, min(plan.runs, int(plan.slow // max(took, 1e-3))))
    if tool_runs < plan.runs:
        row["note"] = (row["note"] + "; " if row["note"] else "") + f"{tool_runs} timed runs"
    return (row, tool, command, prepare, tool_runs)


def timed_runs(plan, timed):
    """Times the tools in groups of equal run counts and fills their rows."""
    timings = {}
    for count in sorted({t[4] for t in timed}):
        group = [t for t in timed if t[4] == count]
        for t, timing in zip(group, time_runs([(c, p) for _, _, c, p, _ in group],
                                              count, plan.scratch, plan.logf)):
            timings[id(t)] = timing
    for t in timed:
        row, tool, timing = t[0], t[1], timings.get(id(t))
        notes_here = [row["note"]] if row["note"] else []
        if timing is None:
            row["note"] = "; ".join(notes_here + ["timing failed"])
            continue
        bad = [c for c in timing["exit_codes"] if c not in tool.ok_codes]
        if bad:
            row["note"] = "; ".join(notes_here + [f"exit {bad[0]} in a timed run"])
        for k in ("median", "min", "max", "cpu"):
            row[k] = timing[k]


def run_scenario(plan, scenario, sha_rate, failures):
    """One scenario: its trees, every tool's untimed and timed runs. Returns its rows."""
    name, shape, times, mode = scenario
    ctx = make_scenario_tree(plan, name, shape, times, mode)
    budget = plan.args.budget
    over_budget = budget is not None and time.time() - plan.started > budget
    scenario_rows, timed = [], []
    for tool in tools_for(mode, times, plan.wanted):
        row = {"scenario": name, "tool": tool_label(tool, plan.cores), "role": tool.role,
               "median": None, "min": None, "max": None, "cpu": None, "peak": None, "note": "",
               "files": ctx.manifest["files"]}
        scenario_rows.append(row)
        entry = untimed_run(plan, ctx, scenario, tool, row, over_budget, sha_rate, failures)
        if entry:
            timed.append(entry)
    timed_runs(plan, timed)
    kestrun_median = next((r["median"] for r in scenario_rows if r["role"] == "kestrun"), None)
    for row in scenario_rows:
        if kestrun_median and row["median"]:
            row["ratio"] = row["median"] / kestrun_median
    return scenario_rows


def write_results(plan, header, rows, notes, failures):
    """Prints the table and saves it, with a raw JSON copy, under results/."""
    text = render(header, rows, notes, failures)
    print(text)
    with open(os.path.join(plan.results_dir, f"{plan.stamp}.md"), "w") as f:
        f.write(text)
    with open(os.path.join(plan.results_dir, f"{plan.stamp}.json"), "w") as f:
        json.dump({"machine": header, "rows": rows, "notes": notes, "failures": failures}, f, indent=2)


def main(argv=None):
    args = parse_args(argv)
    if args.list:
        print_list()
        return 0

    plan = Plan(args)
    plan.open_work()
    notes = prepare_tools(plan)
    sha_rate = measure_sha_rate(plan)

    rows, failures = [], []
    plan.started = time.time()
    for scenario in plan.scenarios:
        rows += run_scenario(plan, scenario, sha_rate, failures)
    plan.close_work()

    header = {
        "date": datetime.datetime.now().astimezone().isoformat(timespec="seconds"),
        "cores": plan.cores, "cpu": cpu_model(), "memory_gib": round(mem_total_gib(), 1),
        "kernel": platform.release(), "preset": plan.preset, "scale": args.scale,
        "seed": args.seed, "drift": args.drift, "runs": plan.runs,
        "sha256_single_core_bytes_per_s": sha_rate,
        "elapsed_s": round(time.time() - plan.started, 1),
    }
    write_results(plan, header, rows, notes, failures)
    return 1 if failures else 0


def render(header, rows, notes, failures):
    h = header
    lines = [
        f"Kestrun benchmark, {h['date']}: {h['cores']} cores ({h['cpu']}), "
        f"{h['memory_gib']} GiB, Linux {h['kernel']}",
        f"preset {h['preset']}, scale {h['scale']:g}, seed {h['seed']}, drift {h['drift']:g}, "
        f"{h['runs']} timed runs after one warm-up; took {h['elapsed_s']:.0f} s",
        "",
        "| scenario | tool | median s | min-max s | cpu s | vs Kestrun | peak MiB | note |",
        "|---|---|---:|---:|---:|---:|---:|---|",
    ]
    for r in rows:
        span = f"{fmt_s(r['min'])}-{fmt_s(r['max'])}" if r["min"] is not None else "-"
        ratio = f"{r['ratio']:.2f}x" if r.get("ratio") else "-"
        lines.append(f"| {r['scenario']} | {r['tool']} | {fmt_s(r['median'])} | {span} | "
                     f"{fmt_s(r['cpu'])} | {ratio} | {fmt_mib(r['peak'])} | {r['note']} |")
    lines += ["", "vs Kestrun: the tool's median over Kestrun's (above 1: Kestrun is faster).",
              "peak MiB: the largest single process's peak resident memory (/usr/bin/time -v).", ""]
    # On the small trees every time is mostly start-up: no verdicts there.
    if h["preset"] == "small":
        lines += ["Targets: not read off the small trees (their times are mostly start-up).", ""]
    else:
        lines += targets(rows)
    for n in notes:
        lines.append(f"note: {n}")
    for f in failures:
        lines.append(f"FAILED: {f}")
    return "\n".join(lines) + "\n"


def targets(rows):
    """The issue's targets, read off this run's rows. Informational only."""
    by = {(r["scenario"], r["role"] if r["role"] in ("kestrun", "limit") else r["tool"]): r
          for r in rows}
    out = ["Targets (informational; this run only):"]

    def med(scn, key):
        r = by.get((scn, key))
        return r["median"] if r else None

    k = med("large-deep", "kestrun")
    lim = med("large-deep", "limit")
    if k and lim:
        out.append(f"- large-deep: Kestrun at {k / lim:.2f}x the SHA-256 limit (target <= 1.15x): "
                   + ("met" if k / lim <= 1.15 else "MISSED"))
    if k:
        peers = [r for r in rows if r["scenario"] == "large-deep" and r["role"] == "peer" and r["median"]]
        slower = [r["tool"] for r in peers if r["median"] <= k]
        if peers:
            out.append("- large-deep: faster than every peer reading both trees: "
                       + ("met" if not slower else "MISSED (" + ", ".join(slower) + ")"))
    k = med("many-quick", "kestrun")
    fl = med("many-quick", "find listing")
    if k and fl:
        out.append(f"- many-quick: Kestrun at {k / fl:.2f}x the find listing (target <= 1.5x): "
                   + ("met" if k / fl <= 1.5 else "MISSED"))
    rs = med("many-quick", "rsync -rn")
    if k and rs:
        out.append(f"- many-quick: faster than rsync -rn ({rs / k:.2f}x): "
                   + ("met" if k < rs else "MISSED"))
    r = by.get(("many-quick", "kestrun"))
    if r and r["peak"]:
        out.append(f"- many-quick: peak memory {r['peak'] / MIB:.0f} MiB (target < 100 MiB): "
                   + ("met" if r["peak"] < 100 * MIB else "MISSED"))
    # Both modes against rsync -rn on the same tree (its row is in the quick scenario).
    for scn in ("flat1m-quick", "flat1m-deep"):
        r, peer = by.get((scn, "kestrun")), by.get(("flat1m-quick", "rsync -rn"))
        if r and r["peak"] and r.get("files"):
            line = (f"- {scn}: peak memory {r['peak'] / MIB:.0f} MiB, "
                    f"{r['peak'] / r['files']:.0f} bytes per file")
            if peer and peer["peak"]:
                line += (f"; rsync -rn {peer['peak'] / MIB:.0f} MiB, "
                         f"{peer['peak'] / r['files']:.0f} bytes per file (target: no more): "
                         + ("met" if r["peak"] <= peer["peak"] else "MISSED"))
            out.append(line)
    # Folders only: what the walk keeps per folder, against rsync -rn on the same tree.
    for scn in ("dirs-quick", "dirs-deep"):
        r, peer = by.get((scn, "kestrun")), by.get(("dirs-quick", "rsync -rn"))
        if r and r["peak"] and peer and peer["peak"]:
            out.append(f"- {scn}: peak memory {r['peak'] / MIB:.1f} MiB, rsync -rn {peer['peak'] / MIB:.1f} MiB "
                       "(target: at most half): " + ("met" if 2 * r["peak"] <= peer["peak"] else "MISSED"))
    if len(out) == 1:
        out.append("- (no target scenario with Kestrun in this run)")
    return out + [""]


if __name__ == "__main__":
    sys.exit(main())
