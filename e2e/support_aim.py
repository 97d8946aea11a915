"""Helpers for the tests of where clicks land: a hand that comes onto its
target with the real X pointer, clicks that follow at a set pace, and a
record of every click the page received."""
import os

import harness
from support_page import centre_on_screen, js, window_geometry

# Kept in the page from now on: each click as the page got it (before any of
# its own handlers), and each time the list was built anew.
RECORD = """
window.__clicks = [];
if (!window.__recording) {
  window.__recording = true;
  window.addEventListener('click', (e) => {
    const b = e.target.closest('button');
    const card = b && b.closest('.job');
    window.__clicks.push([b ? b.className.split(' ').pop() : e.target.tagName,
                          card ? card.querySelector('.name').firstChild.textContent : null, e.detail]);
  }, true);
  window.addEventListener('pointermove', (e) => { window.__at = [e.screenX, e.screenY]; }, true);
}
"""


def record_clicks(k):
    js(k, RECORD)


def clicks(k):
    return js(k, "return window.__clicks")


def wait_clicks(k, count):
    """Waits until the page has received count clicks (a positive sign that a
    click it then dropped was handled)."""
    return k.wait_for(lambda: len(clicks(k)) >= count or None, what=f"{count} click(s) to reach the page")


def pointer_seen(k):
    return js(k, "return window.__at || null")


def move_seen(k, win, x, y):
    """Moves the real pointer and waits until the page has seen it move (the
    web view folds quick moves into one)."""
    before = pointer_seen(k)
    harness.x_tool(k.env, "xdotool", "mousemove", "--window", str(win), str(x), str(y), check=True)
    k.wait_for(lambda: pointer_seen(k) not in (None, before), what=f"the pointer at {x},{y}")


def hand_onto(k, element, win=None):
    """Brings the real pointer onto the element's centre from beside it, as a
    hand does; returns (win, x, y). Needs record_clicks first."""
    win, x, y = centre_on_screen(k, element, win)
    move_seen(k, win, x - 40, y - 25)
    move_seen(k, win, x, y)
    return win, x, y


def hand_click(k, element, win=None):
    hand_onto(k, element, win)
    harness.x_tool(k.env, "xdotool", "click", "1", check=True)


def click_twice_at_rest(k, element, gap_s):
    """The pointer comes onto the element and clicks; gap_s seconds later it
    clicks again without having moved (xdotool keeps the pace itself)."""
    hand_onto(k, element)
    harness.x_tool(k.env, "xdotool", "click", "1", "sleep", str(gap_s), "click", "1", check=True)


def round_trip(k):
    """Answers once every bridge request the page sent before it is answered:
    the shell serves them in order."""
    js(k, "return window.__SHELL__.core.invoke('list_jobs').then(() => true)")


def run_folders(k, name):
    """Every run folder of the job, finished or not."""
    runs = os.path.join(k.paths.data_folder, "runs", name)
    return sorted(os.listdir(runs)) if os.path.isdir(runs) else []


def shot(k, label):
    """Keeps a screenshot when KESTRUN_E2E_SHOTS names a folder, once two in a
    row agree and the window is not one flat colour (the web view has drawn
    what it shows)."""
    folder = os.environ.get("KESTRUN_E2E_SHOTS")
    if not folder:
        return
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"{label}.png")
    last = [None]

    x, y, width, height = window_geometry(k, k.window())
    geometry = f"{width}x{height}+{x}+{y}"

    def drawn():
        k.screenshot(path)
        with open(path, "rb") as f:
            now = f.read()
        still, last[0] = now == last[0], now
        spread = harness.x_tool(k.env, "convert", path, "-crop", geometry, "-format", "%[fx:standard_deviation]",
                                "info:", check=True).stdout
        return still and float(spread) > 0
    k.wait_for(drawn, what=f"a steady screen for {label}")
