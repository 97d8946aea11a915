"""Shared harness for the end-to-end tests of the real Kestrun window.

Run the tests with Debian's /usr/bin/python3 (it has python3-selenium).
Each test file starts one private X server (Xvfb) and, per session, one
WebKitWebDriver that starts `kestrun --automation` with a private HOME,
XDG data/config/cache/runtime folders, a stand-in `crontab` first on PATH and
a stand-in default application for HTML files. Nothing of the machine's own
home, crontab or desktop settings is touched.

API:

    import harness
    with harness.display() as disp:                  # one Xvfb for the file
        with harness.kestrun(disp) as k:             # one window, one driver
            k.driver        # selenium WebDriver on the main window's page
            k.paths         # Paths: root, home, data_home, config_home,
                            #   data_folder (.../Morrowfen/Kestrun),
                            #   crontab (the stand-in's table file),
                            #   opened (lines the stand-in opener recorded)
            k.pid           # pid of the kestrun process
            k.window()      # X id of the main window (titled "Kestrun — ...")
            k.windows()     # every visible X window of the process
            k.xprop(win, *props)  # xprop output text
            k.key(win, "Escape")  # focus a window and type keys
            k.close(win)          # WM_DELETE_WINDOW, like a close button
            k.screenshot(path)    # the whole screen as PNG
            k.wait_for(predicate, what="...", saw=lambda: "...")  # polls up to
                                  # TIMEOUT s; a timeout names what and saw()

    harness.run_tests(globals())   # at the end of a test file: runs every
                                   # function named test_* and exits 0 / 1

`kestrun(disp, jobs=[...])` writes jobs.json into the data folder first;
`kestrun(disp, env={...})` adds variables. `with harness.plain(disp, args) as
(proc, env, paths)` starts kestrun without a driver (for the window-count
test); `with harness.environment(disp) as (env, paths)` gives the private home
alone. Each removes its folder (made in $TMPDIR as kestrun-e2e-*) on leaving,
also when the test fails, and ends what it started.

Keys: a test sends only keys and text that the display's keymap has a
keycode for (GIVEN_KEYS adds the ones it lacks when the display starts);
x_tool fails at once, naming the key, on any other.

Real input: the private GTK settings fix the double-click at DOUBLE_CLICK_MS
and DOUBLE_CLICK_PX, so two real clicks at one spot closer in time than that
are one double-click however loaded the machine is; a later click meant as a
new single click lands more than DOUBLE_CLICK_PX away from the last one (or
comes after DOUBLE_CLICK_MS).
"""
import contextlib
import ctypes
import functools
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
from dataclasses import dataclass

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KESTRUN = os.environ.get("KESTRUN_EXE", os.path.join(REPO, "build", "bin", "kestrun"))
DRIVER = "/usr/bin/WebKitWebDriver"
TITLE = "Kestrun — Morrowfen"

PR_SET_CHILD_SUBREAPER = 36


def _become_subreaper():
    """Orphaned WebKit helpers re-parent to this process, so cleanup finds them."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def _children_of(pid):
    kids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[1]) == pid:
            kids.append(int(entry))
    return kids


def descendants(pid=None):
    pid = os.getpid() if pid is None else pid
    found, todo = [], [pid]
    while todo:
        for kid in _children_of(todo.pop()):
            found.append(kid)
            todo.append(kid)
    return found


def kill_descendants(except_pids=()):
    """Ends every process below this one (WebKit helpers included) and waits
    until each is gone: a helper still dying could otherwise write into a
    test's folder after it was removed (a loaded machine takes its time)."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        pids = [p for p in descendants() if p not in except_pids]
        if not pids:
            return
        for p in pids:
            with contextlib.suppress(ProcessLookupError):
                os.kill(p, signal.SIGKILL)
        with contextlib.suppress(ChildProcessError):
            while os.waitpid(-1, os.WNOHANG)[0] != 0:
                pass
        if time.monotonic() > deadline:
            raise AssertionError(f"processes outlived their test: {pids} {_commands(pids)}")
        time.sleep(0.05)


# Generous: a loaded machine or the sanitizer build starts WebKit slowly.
TIMEOUT = float(os.environ.get("KESTRUN_E2E_TIMEOUT", "45"))
# A start (GTK, WebKit and its helpers, under the sanitizers too) may take
# longer than any later step on a loaded machine: it gets as long as the
# driver is given to answer, unless the process ends first.
START_TIMEOUT = 4 * TIMEOUT
# A test function still running after this long (and again each time as long
# again) is reported with every thread's stack (see run_tests).
HANG_REPORT_S = 120


def wait_for(predicate, timeout=None, what="condition", interval=0.1, saw=None):
    """Polls predicate until it returns a true value, which it returns. On a
    timeout the error names what it waited for and, when saw is given, what
    saw() tells was there instead."""
    timeout = TIMEOUT if timeout is None else timeout
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            message = f"timed out after {timeout:.0f} s waiting for {what}"
            if saw is not None:
                try:
                    message += f"; saw instead: {saw()}"
                except Exception as e:  # the window may be the trouble itself
                    message += f"; could not read what was there instead: {e!r}"
            raise AssertionError(message)
        time.sleep(interval)


@dataclass
class Display:
    name: str
    process: subprocess.Popen


@contextlib.contextmanager
def display(width=1600, height=1000):
    """A private Xvfb; yields a Display whose name is like ":7"."""
    _become_subreaper()
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
         "-ac", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        proc.kill()
        raise RuntimeError("Xvfb did not start")
    name = ":" + number
    try:
        # Before any window exists, so that every window reads the keymap with them.
        _KEYMAPS[name] = give_keycodes(name, GIVEN_KEYS)
        yield Display(name, proc)
    finally:
        _KEYMAPS.pop(name, None)
        proc.terminate()
        with contextlib.suppress(subprocess.TimeoutExpired):
            proc.wait(5)
        kill_descendants()


@dataclass
class Paths:
    root: str
    home: str
    data_home: str
    config_home: str
    data_folder: str
    crontab: str
    opened: str


CRONTAB_STANDIN = """#!/bin/sh
# Stand-in crontab: keeps the table in $KESTRUN_TEST_CRONTAB.
table="$KESTRUN_TEST_CRONTAB"
if [ "$1" = "-l" ]; then
  if [ -f "$table" ]; then cat "$table"; exit 0; fi
  echo "no crontab for $(id -un)" >&2; exit 1
fi
cat "$1" > "$table"
"""

OPENER_STANDIN = """#!/bin/sh
# Stand-in default application: records what it was asked to open.
printf '%s\\n' "$@" >> "$KESTRUN_TEST_OPENED"
"""


def _write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


# Generous, so that a loaded machine cannot pull the two clicks of a
# double-click (250 ms apart, see support_page.x_click) into two single clicks.
DOUBLE_CLICK_MS = 2000
DOUBLE_CLICK_PX = 5



def gtk_settings(double_click_ms):
    return f"""[Settings]
gtk-double-click-time={double_click_ms}
gtk-double-click-distance={DOUBLE_CLICK_PX}
"""


@contextlib.contextmanager
def environment(disp, extra=None, double_click_ms=DOUBLE_CLICK_MS):
    """A private home for one Kestrun process; yields (env, Paths) and
    removes the folder again on leaving. double_click_ms is the toolkit's
    double-click time there (1 makes every click a single click)."""
    root = tempfile.mkdtemp(prefix="kestrun-e2e-")
    try:
        yield _fill_environment(root, disp, extra, double_click_ms)
    finally:
        # Whatever ran in the folder ends before it goes.
        kill_descendants(except_pids={disp.process.pid})
        shutil.rmtree(root, ignore_errors=True)


def _fill_environment(root, disp, extra, double_click_ms):
    p = Paths(root=root, home=f"{root}/home", data_home=f"{root}/data", config_home=f"{root}/config",
              data_folder=f"{root}/data/Morrowfen/Kestrun", crontab=f"{root}/crontab.txt",
              opened=f"{root}/opened.txt")
    for d in (p.home, p.data_home, p.config_home, f"{root}/cache", f"{root}/bin", f"{root}/tmp"):
        os.makedirs(d, exist_ok=True)
    runtime = f"{root}/runtime"
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    _write(f"{root}/bin/crontab", CRONTAB_STANDIN, 0o755)
    _write(f"{root}/bin/record-open", OPENER_STANDIN, 0o755)
    _write(f"{p.data_home}/applications/kestrun-test-opener.desktop",
           "[Desktop Entry]\nType=Application\nName=Test opener\n"
           f"Exec={root}/bin/record-open %f\nMimeType=text/html;text/plain;\nNoDisplay=true\n")
    _write(f"{p.config_home}/gtk-3.0/settings.ini", gtk_settings(double_click_ms))
    _write(f"{p.config_home}/mimeapps.list",
           "[Default Applications]\ntext/html=kestrun-test-opener.desktop\n"
           "text/plain=kestrun-test-opener.desktop\n")
    env = {
        "PATH": f"{root}/bin:/usr/local/bin:/usr/bin:/bin",
        "HOME": p.home,
        "XDG_DATA_HOME": p.data_home,
        "XDG_CONFIG_HOME": p.config_home,
        "XDG_CACHE_HOME": f"{root}/cache",
        "XDG_RUNTIME_DIR": runtime,
        "TMPDIR": f"{root}/tmp",
        "DISPLAY": disp.name,
        "LANG": "C.UTF-8",
        "LC_ALL": "C.UTF-8",
        "NO_AT_BRIDGE": "1",
        "GIO_USE_VFS": "local",
        "GTK_USE_PORTAL": "0",
        # Xvfb has no GPU: WebKit composites through Mesa's software
        # rasterizer, which by default starts a thread per core in every web
        # process. With many windows drawing at once those threads cost more
        # CPU to coordinate than they save; one thread draws the same pixels.
        "LP_NUM_THREADS": "0",
        "KESTRUN_TEST_CRONTAB": p.crontab,
        "KESTRUN_TEST_OPENED": p.opened,
    }
    # The sanitizers' options, and how WebKit draws (set by the build's tests).
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "WEBKIT_DISABLE_COMPOSITING_MODE"):
        if name in os.environ:
            env[name] = os.environ[name]
    env.update(extra or {})
    return env, p


def write_jobs(paths, jobs):
    os.makedirs(paths.data_folder, exist_ok=True)
    with open(f"{paths.data_folder}/jobs.json", "w") as f:
        json.dump(jobs, f, indent=2)


@functools.lru_cache(maxsize=None)
def _xlib():
    """libX11, with the prototypes of the calls made here."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    x.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    x.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.c_int]
    x.XStringToKeysym.restype = ctypes.c_ulong
    x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(display_name, win):
    """Sends WM_DELETE_WINDOW to an X window (no window manager runs)."""
    x = _xlib()
    dpy = x.XOpenDisplay(display_name.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display_name}")
    event = _XEvent()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = win
    event.xclient.message_type = x.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x.XSendEvent(dpy, win, 0, 0, ctypes.byref(event))
    x.XFlush(dpy)
    x.XCloseDisplay(dpy)


# Keys the tests send that Xvfb's default keymap has no keycode for: F13 (see
# Session.input_done) and the em dash typed into the folder picker. For such a
# key xdotool maps a spare keycode for an instant and maps it back at once, and
# a window that reads the event after that (a loaded machine) sees no key at
# all. display() gives each a spare keycode of its own before any window starts.
GIVEN_KEYS = ("F13", "emdash")

# Display name -> Keymap of each display this process started.
_KEYMAPS = {}


@dataclass
class Keymap:
    keysyms: frozenset  # every keysym some keycode has
    chars: frozenset  # every character one of them types


def keysym(name):
    """The keysym of an xdotool key name (its modifier names included), 0 if none."""
    name = {"ctrl": "Control_L", "control": "Control_L", "alt": "Alt_L", "shift": "Shift_L", "super": "Super_L",
            "meta": "Meta_L"}.get(name.lower(), name)
    return _xlib().XStringToKeysym(name.encode())


def _read_keycodes(x, dpy):
    """Each keycode of the display with its keysyms."""
    low, high = ctypes.c_int(), ctypes.c_int()
    x.XDisplayKeycodes(dpy, low, high)
    per = ctypes.c_int()
    count = high.value - low.value + 1
    table = x.XGetKeyboardMapping(dpy, low.value, count, per)
    codes = {low.value + c: [table[c * per.value + i] for i in range(per.value)] for c in range(count)}
    x.XFree(table)
    return codes


def give_keycodes(display_name, names):
    """Gives every key of names that the display's keymap lacks a spare keycode
    of its own; returns the Keymap then."""
    x = _xlib()
    dpy = x.XOpenDisplay(display_name.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display_name}")
    try:
        codes = _read_keycodes(x, dpy)
        have = {s for syms in codes.values() for s in syms}
        spare = [code for code, syms in sorted(codes.items()) if not any(syms)]
        for name in names:
            sym = keysym(name)
            assert sym, f"no such key name: {name}"
            if sym not in have:
                assert spare, f"no spare keycode left for the {name} key"
                x.XChangeKeyboardMapping(dpy, spare.pop(0), 1, (ctypes.c_ulong * 1)(sym), 1)
        x.XSync(dpy, 0)
        keysyms = frozenset(s for syms in _read_keycodes(x, dpy).values() for s in syms if s)
    finally:
        x.XCloseDisplay(dpy)
    to_utf32 = ctypes.CDLL("libxkbcommon.so.0").xkb_keysym_to_utf32
    to_utf32.restype = ctypes.c_uint32
    to_utf32.argtypes = [ctypes.c_uint32]
    chars = frozenset(chr(c) for c in map(to_utf32, keysyms) if c)
    return Keymap(keysyms, chars)


# xdotool's command words: in a chain, the keys of `key` or the texts of
# `type` run up to the next of these.
_XDOTOOL_COMMANDS = {
    "click", "getactivewindow", "getmouselocation", "getwindowfocus", "getwindowgeometry", "getwindowname",
    "getwindowpid", "key", "keydown", "keyup", "mousedown", "mousemove", "mousemove_relative", "mouseup", "search",
    "set_window", "sleep", "type", "windowactivate", "windowfocus", "windowkill", "windowmap", "windowmove",
    "windowraise", "windowsize", "windowunmap"}
# Options of key and type that take a value.
_XDOTOOL_VALUED = {"--window", "--delay", "--repeat", "--repeat-delay", "--file", "--terminator"}


def keys_missing(keymap, args):
    """The keys (of key, keydown and keyup) and the characters (of type) of an
    xdotool command line that the keymap has no keycode for."""
    missing, i = [], 1
    while i < len(args):
        command = args[i]
        i += 1
        if command not in ("key", "keydown", "keyup", "type"):
            continue
        while i < len(args) and args[i].startswith("--"):
            i += 2 if args[i] in _XDOTOOL_VALUED else 1
        while i < len(args) and args[i] not in _XDOTOOL_COMMANDS:
            if command == "type":
                missing += [c for c in args[i] if c not in keymap.chars and c != "\n"]
            else:
                missing += [part for part in args[i].split("+") if keysym(part) not in keymap.keysyms]
            i += 1
    return missing


def x_tool(env, *args, check=False):
    """Runs an X tool (xdotool, xprop, import) on the test display; never waits more than 20 s.
    An xdotool key or text that the display's keymap has no keycode for fails
    at once (see GIVEN_KEYS): the window might never see it."""
    keymap = _KEYMAPS.get(env.get("DISPLAY"))
    if args[0] == "xdotool" and keymap is not None:
        missing = keys_missing(keymap, args)
        assert not missing, (f"the X keymap has no keycode for {missing} (in {list(args)}); "
                             f"give the key one in harness.GIVEN_KEYS")
    return subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=20, check=check)


def visible_windows(env, pid):
    out = x_tool(env, "xdotool", "search", "--onlyvisible", "--pid", str(pid)).stdout
    return [int(w) for w in out.split()]


def window_title(env, win):
    return x_tool(env, "xdotool", "getwindowname", str(win)).stdout.rstrip("\n")


def titles_of(env, pid):
    return f"windows titled {[window_title(env, w) for w in visible_windows(env, pid)]}"


def main_windows(env, pid):
    """The visible X windows of the process that carry the main window's title."""
    return [w for w in visible_windows(env, pid) if window_title(env, w) == TITLE]


def started_window(proc, env, what):
    """The windows titled as the main window of a process that plain()
    started, once one shows (START_TIMEOUT); fails at once when the process
    ends first."""
    def find():
        if proc.poll() is not None:
            raise AssertionError(f"kestrun ended with status {proc.returncode} before {what} showed")
        return main_windows(env, proc.pid)
    return wait_for(find, timeout=START_TIMEOUT, what=what, saw=lambda: titles_of(env, proc.pid))


class Session:
    def __init__(self, driver, env, paths, pid):
        self.driver, self.env, self.paths, self.pid = driver, env, paths, pid

    def windows(self):
        return visible_windows(self.env, self.pid)

    def title(self, win):
        return window_title(self.env, win)

    def window(self):
        found = wait_for(lambda: main_windows(self.env, self.pid), what="the main window",
                         saw=lambda: titles_of(self.env, self.pid))
        return found[0]

    def xprop(self, win, *props):
        return x_tool(self.env, "xprop", "-id", str(win), *props).stdout

    def close(self, win):
        """Asks the window to close, as a window manager's close button does."""
        close_window(self.env["DISPLAY"], win)

    def key(self, win, *keys):
        """Focuses the window, then types the keys (GTK ignores keys sent
        to a window that does not have the focus)."""
        x_tool(self.env, "xdotool", "windowfocus", "--sync", str(win))
        if keys:
            x_tool(self.env, "xdotool", "key", *keys)

    def screenshot(self, path):
        x_tool(self.env, "import", "-window", "root", path)

    def wait_for(self, predicate, timeout=None, what="condition", saw=None):
        return wait_for(predicate, timeout, what, saw=saw)

    def watch(self, *event_types):
        """From now on the page keeps every event of these types, seen before
        any handler of the page, as {detail, key, button, x, y} in
        window.__seen[type] (see seen())."""
        self.driver.execute_script(WATCH, list(event_types))

    def seen(self, event_type):
        return self.driver.execute_script("return window.__seen[arguments[0]]", event_type)

    def caught_up(self):
        """Returns once the window has acted on everything the page sent it
        before, and the page on what the window sent back: three times, the
        page lets its pending tasks run and then awaits an answer of the
        shell. (The page and the shell talk over one ordered channel, so a
        navigation the page asked for has been decided and, had it been
        allowed, begun loading and replaced the page, which then never
        answers.)"""
        got = self.driver.execute_async_script(CAUGHT_UP)
        assert got is True, got

    def input_done(self, win):
        """Returns once every X input sent to the window before has reached
        the page and the window has acted on it: presses F13 (which nothing
        binds, and which display() gave a keycode), waits until the page sees
        it, then waits until caught_up()."""
        self.watch("keydown")
        before = len(self.seen("keydown"))
        self.key(win, "F13")
        keys = lambda: [e["key"] for e in self.seen("keydown")[before:]]  # noqa: E731
        self.wait_for(lambda: "F13" in keys(), what="the F13 key", saw=lambda: f"the page's keys {keys()}")
        self.caught_up()


WATCH = """
window.__seen = window.__seen || {};
for (const type of arguments[0]) {
  if (window.__seen[type]) continue;
  const kept = window.__seen[type] = [];
  window.addEventListener(type, (e) => kept.push({detail: e.detail, key: e.key, button: e.button, x: e.clientX, y: e.clientY}), true);
}
"""

CAUGHT_UP = """
const done = arguments[arguments.length - 1];
(async () => {
  for (let i = 0; i < 3; i++) {
    await new Promise((resolve) => setTimeout(resolve, 0));
    await __SHELL__.core.invoke('list_jobs');
  }
})().then(() => done(true), (e) => done(String(e)));
"""


def _commands(pids):
    """The executable of each pid, for a message."""
    found = []
    for pid in pids:
        with contextlib.suppress(OSError):
            found.append(os.path.basename(os.readlink(f"/proc/{pid}/exe")))
    return found


def _find_kestrun(parent):
    exe = os.path.realpath(KESTRUN)
    for pid in descendants(parent):
        with contextlib.suppress(OSError):
            if os.path.realpath(f"/proc/{pid}/exe") == exe:
                return pid
    return None


@contextlib.contextmanager
def kestrun(disp, jobs=None, env=None, double_click_ms=DOUBLE_CLICK_MS):
    """Starts kestrun --automation under WebKitWebDriver; yields a Session."""
    with environment(disp, env, double_click_ms) as (environ, paths):
        if jobs is not None:
            write_jobs(paths, jobs)
        with _driven(disp, environ, paths) as session:
            yield session


@contextlib.contextmanager
def _driven(disp, environ, paths):
    from selenium import webdriver
    from selenium.webdriver.remote.remote_connection import RemoteConnection
    from selenium.webdriver.webkitgtk.service import Service

    # A driver that never answers fails the call instead of hanging the test;
    # the longest call waits for an async script (TIMEOUT) first.
    RemoteConnection.set_timeout(START_TIMEOUT)
    service = _start_driver(Service, environ, f"{paths.root}/driver.log")
    driver = None
    try:
        opts = webdriver.WebKitGTKOptions()
        opts.binary_location = KESTRUN
        opts.add_argument("--automation")
        caps = opts.to_capabilities()
        caps.pop("browserName", None)
        driver = webdriver.Remote(command_executor=service.service_url, desired_capabilities=caps)
        driver.set_script_timeout(TIMEOUT)
        pid = wait_for(lambda: _find_kestrun(service.process.pid), what="the kestrun process",
                       saw=lambda: f"the driver's processes {_commands(descendants(service.process.pid))}")
        session = Session(driver, environ, paths, pid)
        ready = lambda: driver.execute_script("return document.readyState")  # noqa: E731
        wait_for(lambda: ready() == "complete", what="the page", saw=lambda: f"the page {ready()}")
        yield session
    except BaseException:
        _show_tail(f"{paths.root}/driver.log")
        raise
    finally:
        if driver is not None:
            with contextlib.suppress(Exception):
                driver.quit()
        with contextlib.suppress(Exception):
            service.stop()
        kill_descendants(except_pids={disp.process.pid})


def _start_driver(Service, environ, log_path, attempts=3):
    """Starts WebKitWebDriver. Selenium picks a free port before the driver
    listens on it; with many tests starting at once another process may take
    it meanwhile, and the driver exits ("Unable to listen"). Then it starts
    again on another port; any other failure, or the last, is raised with the
    driver's log."""
    from selenium.common.exceptions import WebDriverException
    for attempt in range(attempts):
        service = Service(executable_path=DRIVER, env=environ, log_path=log_path)
        try:
            service.start()
            return service
        except WebDriverException:
            with contextlib.suppress(OSError), open(log_path, errors="replace") as f:
                port_taken = "Unable to listen" in f.read()
            if not port_taken or attempt == attempts - 1:
                _show_tail(log_path)
                raise


def _show_tail(path, lines=40):
    """Prints the end of a log (the driver's, which the test's folder takes
    with it) under a failing test's message."""
    with contextlib.suppress(OSError), open(path, errors="replace") as f:
        tail = f.readlines()[-lines:]
        print(f"--- last lines of {os.path.basename(path)}:\n" + "".join(tail), flush=True)


@contextlib.contextmanager
def plain(disp, args=(), env=None):
    """Starts kestrun directly (no driver); yields (Popen, env, Paths). Its
    output goes to output.txt in its folder. Ends the process if it still
    runs, then removes the folder."""
    with environment(disp, env) as (environ, paths):
        with open(f"{paths.root}/output.txt", "wb") as output:
            proc = subprocess.Popen([KESTRUN, *args], env=environ, stdout=output, stderr=subprocess.STDOUT)
        try:
            yield proc, environ, paths
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            # Its WebKit helpers too, before the folder they use goes.
            kill_descendants(except_pids={disp.process.pid})


def _report_stacks(name, started):
    """Prints every thread's stack. It runs as a signal handler in the main
    thread, between two steps of Python code or while a call waits (Python
    retries an interrupted wait after the handler), so the stacks stand still
    while they are read. (faulthandler's timed dump reads them from a thread
    of its own while the test runs on, and crashed the test that way.)"""
    lines = [f"--- {name} still running after {time.monotonic() - started:.0f} s; every thread's stack:\n"]
    for thread_id, frame in sys._current_frames().items():
        lines.append(f"thread {thread_id}:\n")
        lines += traceback.format_stack(frame)
    print("".join(lines), file=sys.stderr, flush=True)


def run_tests(namespace):
    """Runs every test_* function of a test file in order, or those that the
    command line names; exits 0 or 1."""
    if not os.path.exists(KESTRUN):
        print(f"kestrun not built: {KESTRUN}")
        sys.exit(1)
    only = sys.argv[1:]
    unknown = [name for name in only if not (name.startswith("test_") and callable(namespace.get(name)))]
    if unknown:
        print(f"no such test here: {', '.join(unknown)}")
        sys.exit(1)
    failed = 0
    for name, fn in list(namespace.items()):
        if not name.startswith("test_") or not callable(fn) or (only and name not in only):
            continue
        started = time.monotonic()
        # A test that hangs shows where every thread of it waits, well before
        # CTest's timeout ends it without a word.
        signal.signal(signal.SIGALRM, lambda _signal, _frame: _report_stacks(name, started))
        signal.setitimer(signal.ITIMER_REAL, HANG_REPORT_S, HANG_REPORT_S)
        try:
            fn()
            print(f"PASS {name} ({time.monotonic() - started:.1f}s)", flush=True)
        except Exception:
            failed += 1
            print(f"FAIL {name}", flush=True)
            traceback.print_exc()
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
    sys.exit(1 if failed else 0)
