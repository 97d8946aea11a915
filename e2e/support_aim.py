"""Helpers for the tests of where clicks land: a hand that comes onto its
target with the real X pointer, clicks that follow at a set pace, a record
of every click the page received, and what those clicks did."""
import collections
import os

from selenium.common.exceptions import StaleElementReferenceException

import harness
from support_page import card_button, centre_on_screen, dialog_open, js, stored_jobs, summaries, window_geometry, x_input_done

# The desktop's own double-click setting (GTK's defaults): two clicks closer
# than this in time and distance are one double-click.
DESKTOP_DOUBLE_CLICK_MS = 400
DIALOGS = ("job-dialog", "schedule-dialog", "history-dialog")

# Kept in the page from now on: each click as the page got it (before any of
# its own handlers), and each time the list was built anew.
RECORD = """
window.__clicks = [];
if (!window.__recording) {
  window.__recording = true;
  window.addEventListener('click', (e) => {
    const b = e.target.closest('button');
    const card = b && b.closest('.job');
    const named = b && ([...b.classList].find((c) => c.startsWith('act-')) || b.id);
    window.__clicks.push([b ? named || b.className : e.target.tagName,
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


def hand_onto(k, element, win=None, dx=0):
    """Brings the real pointer onto the element's centre (dx pixels to the
    right of it) from beside it, as a hand does; returns (win, x, y). Needs
    record_clicks first."""
    win, x, y = centre_on_screen(k, element, win)
    x += dx
    move_seen(k, win, x - 40, y - 25)
    move_seen(k, win, x, y)
    return win, x, y


def hand_click(k, element, win=None, dx=0):
    hand_onto(k, element, win, dx)
    harness.x_tool(k.env, "xdotool", "click", "1", check=True)


def hand_click_card(k, name, action, dx=0):
    """hand_click on a card's button, found again when the list was built
    anew meanwhile."""
    def clicked():
        try:
            hand_click(k, card_button(k, name, action), dx=dx)
            return True
        except (AssertionError, StaleElementReferenceException):
            return False
    k.wait_for(clicked, what=f"the {action} button of {name} to click")


def click_twice(k, element, gap_s, tremor_px=0):
    """The pointer comes onto the element and clicks; gap_s seconds later it
    clicks again, moved tremor_px to the right by a hand's tremor (xdotool
    keeps the pace itself)."""
    hand_onto(k, element)
    tremor = ["mousemove_relative", "--", str(tremor_px), "0"] if tremor_px else []
    harness.x_tool(k.env, "xdotool", "click", "1", "sleep", str(gap_s), *tremor, "click", "1", check=True)


def wheel_click(k, click_after_s, wheel_button=4):
    """Turns the wheel one notch (button 4: up) where the pointer rests, and
    clicks there click_after_s later."""
    harness.x_tool(k.env, "xdotool", "click", str(wheel_button), "sleep", str(click_after_s), "click", "1", check=True)


# Answers once the page has not scrolled for five frames in a row.
STILL_PAGE = """
const done = arguments[arguments.length - 1];
let at = window.scrollY, still = 0;
const frame = () => {
  if (window.scrollY !== at) { at = window.scrollY; still = 0; } else if (++still >= 5) { done(true); return; }
  requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
"""


def at_rest(k, names):
    """settle without moving the pointer: returns once every run of the names
    has ended, the page has answered what it asked and stands still."""
    k.wait_for(lambda: all(len(summaries(k, n)) == len(run_folders(k, n)) for n in names), what="the runs' end")
    k.wait_for(lambda: js(k, "return document.getElementById('run-spinner').closest('[hidden]') !== null"),
               what="the run panel at rest")
    k.caught_up()
    assert k.driver.execute_async_script(STILL_PAGE) is True


State = collections.namedtuple("State", "jobs runs dialogs")


def state(k, names):
    """What the page's clicks can have done: the stored jobs, the run folders
    of each of the names, and the dialogs open."""
    return State([j["name"] for j in stored_jobs(k)], collections.Counter({n: len(run_folders(k, n)) for n in names}),
                 [d for d in DIALOGS if dialog_open(k, d)])


def effect(before, acted):
    """The state expected once each click of `acted` (as clicks() records
    them) acted on its button, from the state before."""
    jobs, runs, dialogs = list(before.jobs), collections.Counter(before.runs), list(before.dialogs)
    for action, name, _ in acted:
        if action == "act-remove":
            jobs.remove(name)
        elif action == "act-run":
            runs[name] += 1
        elif action in ("act-history", "act-schedule"):
            dialogs.append(f"{action[4:]}-dialog")
    return State(jobs, runs, sorted(dialogs, key=DIALOGS.index))


def settle(k, names):
    """Returns once the X input sent before has reached the page and been
    handled, and every run it started has ended."""
    x_input_done(k)
    at_rest(k, names)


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
