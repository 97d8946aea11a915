"""Helpers for the end-to-end tests of the page in the real window.

Builds small source and backup trees, and drives the page the way a user
does: clicking its buttons, typing into its fields and reading what it shows.
Everything runs inside a `harness.kestrun` session.
"""
import json
import os
import time

from selenium.webdriver.common.by import By

from harness import DOUBLE_CLICK_MS, DOUBLE_CLICK_PX, x_tool


# Three drift items: c.txt missing, b.txt modified (other size), d.txt extra.
DRIFT_SOURCE = {"a.txt": "same", "b.txt": "original", "c.txt": "gone"}
DRIFT_BACKUP = {"a.txt": "same", "b.txt": "changed text", "d.txt": "extra"}
CLEAN_TREE = {"a.txt": "same", "sub/b.txt": "also the same"}

STAT_LABELS = ["files compared", "files OK", "missing", "modified", "extra", "unreadable"]


def make_tree(root, files):
    """Creates root with each relative path of files holding its text."""
    os.makedirs(root, exist_ok=True)
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    return root


def make_pair(base, source_files, backup_files):
    """A source and a backup tree below base; returns their paths."""
    return (make_tree(os.path.join(base, "source"), source_files),
            make_tree(os.path.join(base, "backup"), backup_files))


def job(name, source, backup, deep=False):
    return {"name": name, "source": source, "backup": backup, "deep": deep}


def js(k, script, *args):
    return k.driver.execute_script(script, *args)


def by_id(k, element_id):
    return k.driver.find_element(By.ID, element_id)


def click(k, element):
    """Clicks like a user, after bringing the element clear of the sticky header."""
    js(k, "arguments[0].scrollIntoView({block: 'center'})", element)
    element.click()


def resize(k, width, height):
    """Resizes the window and waits until the page has the new size."""
    x_tool(k.env, "xdotool", "windowsize", str(k.window()), str(width), str(height), check=True)
    k.wait_for(lambda: js(k, "return [innerWidth, innerHeight]") == [width, height], what=f"a {width}x{height} page")


# The element's centre once it stood still over two frames the page drew (a
# smooth scroll moves it at every frame, however slowly the frames come), and
# whether the element is what a pointer there would hit.
STILL_CENTRE = """
const done = arguments[arguments.length - 1];
const element = arguments[0];
const centre = () => {
  const r = element.getBoundingClientRect();
  return [r.left + r.width / 2, r.top + r.height / 2];
};
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
(async () => {
  let last = centre();
  for (;;) {
    await frame();
    await frame();
    const now = centre();
    if (now[0] === last[0] && now[1] === last[1]) {
      const hit = document.elementFromPoint(now[0], now[1]);
      return [now[0], now[1], hit !== null && element.contains(hit)];
    }
    last = now;
  }
})().then(done);
"""


def window_geometry(k, win):
    """The window's place and size on the screen: (x, y, width, height)."""
    out = x_tool(k.env, "xdotool", "getwindowgeometry", "--shell", str(win), check=True).stdout
    g = dict(line.split("=", 1) for line in out.split())
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def centre_on_screen(k, element, win=None):
    """Scrolls the element to the middle of the page, waits until it stands
    still where a pointer would hit it, and gives its centre in the main
    window's X coordinates."""
    win = k.window() if win is None else win

    def located():
        assert js(k, "return arguments[0].isConnected", element), "the element is no longer in the page"
        js(k, "arguments[0].scrollIntoView({block: 'center'})", element)
        x, y, hit = k.driver.execute_async_script(STILL_CENTRE, element)
        _, _, width, height = window_geometry(k, win)
        inner = js(k, "return [innerWidth, innerHeight]")
        # The web view fills the window but for any decorations drawn by the window itself.
        frame = (width - inner[0], height - inner[1])
        if not hit or not all(0 <= f < 100 for f in frame):
            return None
        return int(x) + frame[0], int(y) + frame[1]
    x, y = k.wait_for(located, what="the element in view, clear of anything on top of it")
    return win, x, y


def x_click(k, element, button=1, repeat=1, win=None):
    """Real X pointer clicks on the element, a person's hand that comes onto it
    from the page's corner: repeat=2 is a double-click (clicks 250 ms apart,
    well within harness.DOUBLE_CLICK_MS), button 3 a right-click. Whatever moves under the pointer between the
    clicks gets the later ones. Each call is a gesture of its own: where the
    last call's clicks could still count towards it (the same button and
    spot, within the double-click time), it lands APART pixels to the side.
    win: the main window's X id, when it is known already."""
    win, x, y = centre_on_screen(k, element, win)
    last = getattr(k, "last_click", None)
    if last and last["button"] == button and time.monotonic() - last["at"] < DOUBLE_CLICK_MS / 1000 + 1 \
            and abs(last["x"] - x) <= APART and abs(last["y"] - y) <= APART:
        half_width = js(k, "return arguments[0].getBoundingClientRect().width / 2", element)
        assert half_width > APART + 4, "the element is too narrow to land a new click apart"
        x = last["x"] + APART + 1 if last["x"] + APART + 1 < x + half_width - 2 else last["x"] - APART - 1
    # The hand comes from elsewhere, and the page sees it there first: a
    # pointer put down a few pixels from where it rested while the page
    # moved (the list built under it, say) would be a tremor, not aim.
    pointer_to_corner(k, win)
    x_tool(k.env, "xdotool", "mousemove", "--window", str(win), str(x), str(y),
           "click", "--repeat", str(repeat), "--delay", "250", str(button), check=True)
    k.last_click = {"button": button, "x": x, "y": y, "at": time.monotonic()}


# Far enough from the last click that the next one starts a new count.
APART = 4 * DOUBLE_CLICK_PX


def x_input_done(k, win=None):
    """Returns once the pointer input sent before has reached the page and the
    window has acted on it: pointer_to_corner, then k.caught_up()."""
    pointer_to_corner(k, win)
    k.caught_up()


def pointer_to_corner(k, win=None):
    """Moves the pointer onto the page's corner (the header, no control) until
    the page sees it arrive there; the page takes pointer events in the order
    they came, so it has seen the pointer input sent before too."""
    win = k.window() if win is None else win
    k.watch("mousemove")
    before = len(k.seen("mousemove"))

    def arrived():
        if any(e["x"] <= 6 and e["y"] <= 6 for e in k.seen("mousemove")[before:]):
            return True
        x_tool(k.env, "xdotool", "mousemove", "--window", str(win), "12", "12", "mousemove", "--window", str(win),
               "4", "4", check=True)
        return False
    k.wait_for(arrived, what="the pointer at the corner",
               saw=lambda: f"the page's pointer moves {[(e['x'], e['y']) for e in k.seen('mousemove')[before:]][-10:]}")


def shown(k, element_id):
    """Whether the element is drawn: not hidden itself nor inside anything hidden."""
    return js(k, "const e = document.getElementById(arguments[0]);"
                 "return e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';",
              element_id)


def wait_for_cards(k, count):
    return k.wait_for(lambda: len(cards(k)) == count or None, what=f"{count} job card(s)", saw=lambda: (
        f"cards {[c['name'] for c in cards(k)]}, the empty-list note {'shown' if shown(k, 'jobs-empty') else 'hidden'}, "
        f"{len(k.windows()) - 1} message box(es), at {js(k, 'return location.href')}"))


def cards(k):
    """Each job card as the page shows it: name, chip, paths, status text and class."""
    return js(k, """
        return [...document.querySelectorAll('#jobs-list > .job')].map(card => {
          const name = card.querySelector('.name');
          const chip = name.querySelector('.chip');
          const status = card.querySelector('.status');
          return {name: name.firstChild ? name.firstChild.textContent : '',
                  chip: chip ? chip.textContent : null,
                  name_elements: [...name.children].map(e => e.tagName + '.' + e.className),
                  paths: card.querySelector('.paths').textContent,
                  paths_elements: card.querySelector('.paths').children.length,
                  status: status.textContent, status_class: status.className,
                  buttons: [...card.querySelectorAll('.actions > button')].map(b => [b.className, b.textContent])};
        });""")


def card_button(k, name, action):
    """The button of a card: action is run, history, schedule or remove."""
    for card in k.driver.find_elements(By.CSS_SELECTOR, "#jobs-list > .job"):
        label = js(k, "const n = arguments[0].querySelector('.name').firstChild; return n ? n.textContent : ''",
                   card)
        if label == name:
            return card.find_element(By.CSS_SELECTOR, f".act-{action}")
    raise AssertionError(f"no card for job {name!r}")


def wait_status(k, name, prefix):
    """Waits until the card of name shows a status starting with prefix; returns that card."""
    def found():
        for card in cards(k):
            if card["name"] == name and card["status"].startswith(prefix):
                return card
        return None
    return k.wait_for(found, what=f"status {prefix!r} on {name!r}",
                      saw=lambda: f"statuses {[(c['name'], c['status']) for c in cards(k)]}")


def fill_job_form(k, name, source, backup, deep=False):
    click(k, by_id(k, "new-job-btn"))
    k.wait_for(lambda: js(k, "return document.getElementById('job-dialog').open"), what="the new-job dialog")
    for field, value in (("job-name", name), ("job-source", source), ("job-backup", backup)):
        by_id(k, field).send_keys(value)
    if deep:
        by_id(k, "job-deep").click()


def save_job(k):
    k.driver.find_element(By.CSS_SELECTOR, "#job-form button[type=submit]").click()


def close_dialog(k, dialog_id):
    """Closes the dialog with its own Cancel or Close button."""
    click(k, k.driver.find_element(By.CSS_SELECTOR, f"#{dialog_id} [data-close]"))
    assert not dialog_open(k, dialog_id)


def stored_jobs(k):
    """The job list as jobs.json holds it."""
    with open(os.path.join(k.paths.data_folder, "jobs.json")) as f:
        return json.load(f)


def summaries(k, name):
    """Every summary.json of the job's runs, newest first (none before its first run)."""
    runs = os.path.join(k.paths.data_folder, "runs", name)
    found = []
    for entry in os.listdir(runs) if os.path.isdir(runs) else []:
        path = os.path.join(runs, entry, "summary.json")
        if os.path.exists(path):
            with open(path) as f:
                found.append(json.load(f))
    return sorted(found, key=lambda s: s["started_unix"], reverse=True)


def dialog_open(k, dialog_id):
    return js(k, "return document.getElementById(arguments[0]).open", dialog_id)


def stats(k):
    """The six stat tiles as (number text, label, has class bad)."""
    return [tuple(t) for t in js(k, """
        return [...document.querySelectorAll('#run-stats > .stat')].map(t =>
          [t.querySelector('b').textContent, t.querySelector('span').textContent, t.classList.contains('bad')]);""")]


def grouped(k, number):
    """The number as the web view groups it (its locale decides the separator)."""
    return js(k, "return Number(arguments[0]).toLocaleString()", number)


def wait_verdict(k, timeout=30):
    """Waits for the run to end; returns (verdict text, verdict class)."""
    k.wait_for(lambda: shown(k, "run-result"), timeout=timeout, what="the end of the run",
               saw=lambda: f"the run panel {js(k, 'return document.getElementById(`run-panel`).innerText')!r}")
    return tuple(js(k, "const v = document.getElementById('run-verdict'); return [v.textContent, v.className]"))


def verify_buttons_disabled(k):
    return js(k, "return [...document.querySelectorAll('.act-run')].map(b => b.disabled)")


def record_alerts(k):
    """From now on every alert text is also kept in window.__alerts."""
    js(k, """window.__alerts = [];
             const shellAlert = window.alert;
             window.alert = (text) => { window.__alerts.push(String(text)); shellAlert(text); };""")


def alerts(k):
    return js(k, "return window.__alerts")


def close_message_boxes(k):
    """Closes every top-level window of the process but the main one (message boxes)."""
    main = k.window()
    for _ in range(20):
        others = [w for w in k.windows() if w != main]
        if not others:
            return
        for w in others:
            k.key(w, "Return")
        time.sleep(0.2)
    raise AssertionError(f"a message box stayed open: {[k.title(w) for w in k.windows() if w != main]}")


def wait_message_box(k):
    main = k.window()
    return k.wait_for(lambda: [w for w in k.windows() if w != main] or None, what="the message box")
