"""The page tells every failure, keeps one run per job, takes dropped folders
as paths and keeps the focus visible after keyboard actions."""
import os
import subprocess
import tempfile

import harness
from support_aim import run_folders
from support_page import (CLEAN_TREE, alerts, by_id, card_button, cards, centre_on_screen, click, close_message_boxes,
                          fill_job_form, job, js, make_pair, make_tree, record_alerts, save_job, shown,
                          verify_buttons_disabled, wait_for_cards, wait_verdict)

# Each rebuild of the list, noted as it happens: whether the run was still
# going (no verdict yet) and the Verify now states then.
WATCH_REBUILDS = """
window.__rebuilds = [];
new MutationObserver(() => window.__rebuilds.push({
  running: document.getElementById('run-result').hidden,
  disabled: [...document.querySelectorAll('.act-run')].map(b => b.disabled)
})).observe(document.getElementById('jobs-list'), {childList: true});
"""


def sparse_pair(base, size):
    """Source and backup each holding one sparse file of size bytes: a deep
    run reads and hashes them for a few seconds without using the disk."""
    pair = []
    for side in ("source", "backup"):
        folder = make_tree(os.path.join(base, side), {})
        with open(os.path.join(folder, "big.bin"), "wb") as f:
            f.truncate(size)
        pair.append(folder)
    return pair


def test_cards_built_while_a_run_goes_keep_verify_now_disabled():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        source, backup = sparse_pair(tmp, 1 << 30)
        small = make_tree(os.path.join(tmp, "small"), {})
        small_copy = make_tree(os.path.join(tmp, "small-copy"), {})
        jobs = [job("big", source, backup, deep=True), job("one", small, small_copy), job("two", small, small_copy)]
        with harness.kestrun(disp, jobs=jobs) as k:
            wait_for_cards(k, 3)
            js(k, WATCH_REBUILDS)
            click(k, card_button(k, "big", "run"))
            click(k, card_button(k, "one", "remove"))
            wait_for_cards(k, 2)
            fill_job_form(k, "three", small, small_copy)
            save_job(k)
            wait_for_cards(k, 3)
            # The new cards came while the run went on: Verify now stays off,
            # so "big" cannot be started a second time.
            assert verify_buttons_disabled(k) == [True, True, True]
            assert card_button(k, "big", "run").get_attribute("disabled") is not None
            wait_verdict(k, timeout=harness.TIMEOUT)
            k.wait_for(lambda: verify_buttons_disabled(k) == [False, False, False], what="Verify now enabled")
            rebuilds = js(k, "return window.__rebuilds")
            during = [r for r in rebuilds if r["running"]]
            assert len(during) >= 2, rebuilds
            assert all(all(r["disabled"]) for r in during), rebuilds
            assert len(run_folders(k, "big")) == 1


def test_failures_of_remove_history_refresh_and_open_are_told_and_lose_nothing():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        source, backup = make_pair(tmp, CLEAN_TREE, CLEAN_TREE)
        jobs = [job("one", source, backup), job("two", source, backup)]
        with harness.kestrun(disp, jobs=jobs) as k:
            wait_for_cards(k, 2)
            record_alerts(k)
            jobs_json = os.path.join(k.paths.data_folder, "jobs.json")
            with open(jobs_json, "w") as f:
                f.write("not a job list")
            click(k, card_button(k, "one", "remove"))
            k.wait_for(lambda: len(alerts(k)) == 1, what="the message")
            assert "jobs.json" in alerts(k)[0], alerts(k)
            close_message_boxes(k)
            with open(jobs_json) as f:
                assert f.read() == "not a job list"
            assert [c["name"] for c in cards(k)] == ["one", "two"]

            # A folder in place of the list: the run cannot start, and the
            # list's own refresh after it says why it could not be read.
            os.remove(jobs_json)
            os.makedirs(jobs_json)
            click(k, card_button(k, "two", "run"))
            verdict = wait_verdict(k)
            k.wait_for(lambda: len(alerts(k)) == 2, what="the refresh's message")
            assert verdict[0] == f"Could not start: {alerts(k)[1]}", (verdict, alerts(k))
            close_message_boxes(k)
            os.rmdir(jobs_json)
            harness.write_jobs(k.paths, jobs)

            # A file where the job's runs folder belongs: History says so.
            runs = os.path.join(k.paths.data_folder, "runs")
            os.makedirs(runs, exist_ok=True)
            with open(os.path.join(runs, "one"), "w") as f:
                f.write("in the way")
            click(k, card_button(k, "one", "history"))
            k.wait_for(lambda: len(alerts(k)) == 3, what="the history's message")
            assert alerts(k)[2] == "Not a directory (os error 20)", alerts(k)
            close_message_boxes(k)
            os.remove(os.path.join(runs, "one"))

            # No application for HTML: Open report says so, naming the report.
            click(k, card_button(k, "two", "run"))
            k.wait_for(lambda: shown(k, "open-report-btn"), what="the verdict with its report")
            os.remove(os.path.join(k.paths.config_home, "mimeapps.list"))
            os.remove(os.path.join(k.paths.data_home, "applications", "kestrun-test-opener.desktop"))
            click(k, by_id(k, "open-report-btn"))
            k.wait_for(lambda: len(alerts(k)) == 4, what="the open's message")
            assert alerts(k)[3].startswith("cannot open ") and "report.html: " in alerts(k)[3], alerts(k)
            assert not os.path.exists(k.paths.opened)
            close_message_boxes(k)


STANDIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "standin_file_manager.py")
SOURCE_AT = (1300, 100)  # the stand-in's place on the screen, clear of the Kestrun window


def drag_from_file_manager(k, uri, field):
    """Drags uri from a stand-in file manager onto the field with the real
    pointer; returns what the field then holds."""
    manager = subprocess.Popen(["/usr/bin/python3", STANDIN, uri, *map(str, SOURCE_AT)], env=k.env,
                               stdout=subprocess.DEVNULL)
    try:
        k.wait_for(lambda: harness.x_tool(k.env, "xdotool", "search", "--onlyvisible", "--name",
                                          "stand-in file manager").stdout.strip(), what="the stand-in file manager")
        js(k, "arguments[0].value = ''", by_id(k, field))
        win, x, y = centre_on_screen(k, by_id(k, field))
        sx, sy = SOURCE_AT[0] + 60, SOURCE_AT[1] + 30
        # A hand's pace: the drag needs the pointer to travel, step by step.
        steps = [("mousemove", str(sx - 10 * i), str(sy + 3 * i), "sleep", "0.05") for i in range(1, 8)]
        steps += [("mousemove", "--window", str(win), str(x + 30 * (8 - i)), str(y), "sleep", "0.05")
                  for i in range(1, 9)]
        js(k, """window.__dragged_over = false;
                 arguments[0].addEventListener('dragover', () => { window.__dragged_over = true; });""",
           by_id(k, field))
        harness.x_tool(k.env, "xdotool", "mousemove", str(sx), str(sy), "mousedown", "1",
                       *[word for step in steps for word in step], check=True)

        # The button is let go only once the drag has reached the field, as a
        # hand waits to see it there: a loaded machine may be slow to start
        # it. Each look nudges the pointer by a pixel, as a hand does, so
        # that the drag hears of the pointer again.
        def over_the_field(nudge=[1]):
            nudge[0] = -nudge[0]
            harness.x_tool(k.env, "xdotool", "mousemove_relative", "--", str(nudge[0]), "0", check=True)
            return js(k, "return window.__dragged_over")

        harness.wait_for(over_the_field, what=f"the drag over {field}", interval=0.2)
        harness.x_tool(k.env, "xdotool", "mouseup", "1", check=True)
        return k.wait_for(lambda: js(k, "return arguments[0].value", by_id(k, field)), what=f"the drop on {field}")
    finally:
        manager.kill()
        manager.wait()


# Dropped text as the page receives it: the path the field then holds, or
# None when the page leaves the text to be inserted as dropped.
DROPPED = """
const [field, text] = arguments;
const input = document.getElementById(field);
input.value = 'before';
const event = new InputEvent('beforeinput', {inputType: 'insertFromDrop', data: text, cancelable: true, bubbles: true});
return input.dispatchEvent(event) ? null : input.value;
"""


def test_a_folder_dropped_from_a_file_manager_gives_its_path():
    cases = [
        ("file:///home/me/Data", "/home/me/Data"),
        ("file://localhost/mnt/back%20up/Data", "/mnt/back up/Data"),
        ("file:///srv/caf%C3%A9/%E6%97%A5/%F0%9F%98%80", "/srv/café/日/😀"),
        ("# a comment line\r\nfile:///one\r\n", "/one"),
        # Anything else is left as dropped, for the dialog to refuse as before.
        ("file://server/share/Data", None),
        ("file:///bad/%C3%28", None),
        ("file:///bad/%zz", None),
        ("file:///nul/%00", None),
        ("https://example.com/x", None),
        ("file:///a\r\nfile:///b", None),
    ]
    with harness.display() as disp:
        with harness.kestrun(disp, jobs=[]) as k:
            click(k, by_id(k, "new-job-btn"))
            for field in ("job-source", "job-backup"):
                assert drag_from_file_manager(k, "file:///srv/back%20up/caf%C3%A9", field) == "/srv/back up/café"
                for text, expected in cases:
                    assert js(k, DROPPED, field, text) == expected, (field, text)
            assert drag_from_file_manager(k, "file://server/share/Data", "job-source") == "file://server/share/Data"
            assert js(k, DROPPED, "job-name", "file:///home/me/Data") is None


def focused(k):
    return js(k, """const e = document.activeElement;
                    const card = e.closest('.job');
                    return [e.id || e.className, card ? card.querySelector('.name').firstChild.textContent : null,
                            e.matches(':focus-visible')];""")


def test_focus_rests_where_tab_goes_on_after_keyboard_actions():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        source, backup = make_pair(tmp, CLEAN_TREE, CLEAN_TREE)
        with harness.kestrun(disp, jobs=[job(n, source, backup) for n in ("one", "two", "three")]) as k:
            wait_for_cards(k, 3)
            win = k.window()
            js(k, "arguments[0].focus()", card_button(k, "one", "run"))
            k.key(win, "Return")
            k.wait_for(lambda: focused(k)[0] == "run-panel", what="the focus on the run panel")
            wait_verdict(k)
            # Tab goes on from the run panel: into it, to Open report.
            k.key(win, "Tab")
            k.wait_for(lambda: focused(k) == ["open-report-btn", None, True], what="the focus on Open report")
            remove = "btn btn-ghost btn-danger act-remove"
            for gone, key, expected, back in (("two", "Return", [remove, "three", True], "act-schedule"),
                                              ("three", "space", [remove, "one", True], "act-schedule"),
                                              ("one", "Return", ["new-job-btn", None, True], None)):
                js(k, "arguments[0].focus()", card_button(k, gone, "remove"))
                k.key(win, key)
                k.wait_for(lambda: gone not in [c["name"] for c in cards(k)], what=f"{gone} removed")
                k.wait_for(lambda: focused(k) == expected, what=f"the focus after removing {gone}")
                if back:
                    # Tab goes on from there: back to the same card's Schedule….
                    k.key(win, "shift+Tab")
                    k.wait_for(lambda: focused(k) == [f"btn btn-ghost {back}", expected[1], True],
                               what=f"shift+Tab after removing {gone}")
            assert shown(k, "jobs-empty")


harness.run_tests(globals())
