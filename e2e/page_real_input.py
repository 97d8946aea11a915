"""The window under a person's hands: real X pointer and key input, where the
layout may move between two clicks of a double-click."""
import os
import tempfile

from selenium.webdriver.common.by import By

import harness
from support_aim import run_folders
from support_page import (CLEAN_TREE, by_id, card_button, cards, click, dialog_open, job, js, make_pair,
                          make_tree, resize, shown, stored_jobs, summaries, wait_for_cards, wait_status, wait_verdict,
                          x_click, x_input_done)


def names(count):
    return [f"job-{n:02}" for n in range(count)]


def test_double_click_on_verify_now_runs_once_and_removes_nothing():
    # (window size, jobs, the job whose Verify now is double-clicked, whether
    # an earlier verdict is shown first)
    cases = [((880, 600), 3, 0, True), ((880, 600), 3, 1, True), ((1080, 740), 12, 11, False)]
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        source, backup = make_pair(tmp, CLEAN_TREE, CLEAN_TREE)
        for size, count, target, earlier in cases:
            jobs = [job(n, source, backup) for n in names(count)]
            with harness.kestrun(disp, jobs=jobs) as k:
                resize(k, *size)
                wait_for_cards(k, count)
                name = names(count)[target]
                if earlier:
                    # A real click too: a WebDriver click at the same spot may
                    # make GTK count the next real click as its second.
                    x_click(k, card_button(k, name, "run"))
                    wait_verdict(k)
                    # The list is built anew after a run: wait for the new cards.
                    wait_status(k, name, "✓")
                runs_before = len(summaries(k, name))
                k.watch("mousedown")
                presses_before = len(k.seen("mousedown"))
                x_click(k, card_button(k, name, "run"), repeat=2)
                case = (size, count, target, earlier)
                # Both clicks have been taken, and whatever they started has begun.
                x_input_done(k)
                presses = k.seen("mousedown")[presses_before:]
                k.wait_for(lambda: len(summaries(k, name)) > runs_before, what=f"a run of {case} after {presses}")
                wait_verdict(k)
                assert [j["name"] for j in stored_jobs(k)] == names(count), case
                assert [c["name"] for c in cards(k)] == names(count), case
                assert len(run_folders(k, name)) == runs_before + 1, case
                assert sum(len(run_folders(k, n)) for n in names(count)) == runs_before + 1, case


def test_double_click_on_remove_removes_that_job_alone_and_keys_act_each_time():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        folder = make_tree(os.path.join(tmp, "src"), {})
        jobs = [job(n, folder, folder) for n in ("one", "two", "three", "four", "five")]
        with harness.kestrun(disp, jobs=jobs) as k:
            resize(k, 880, 600)
            wait_for_cards(k, 5)
            for gone, left in (("two", ["one", "three", "four", "five"]), ("one", ["three", "four", "five"])):
                x_click(k, card_button(k, gone, "remove"), repeat=2)
                x_input_done(k)
                k.wait_for(lambda: gone not in [c["name"] for c in cards(k)], what=f"{gone} removed")
                assert [j["name"] for j in stored_jobs(k)] == left, gone
                assert [c["name"] for c in cards(k)] == left, gone

            # Enter and Space on a focused button act every time, one press after the other.
            win = k.window()
            for gone, key, left in (("three", "Return", ["four", "five"]), ("four", "space", ["five"])):
                js(k, "arguments[0].focus()", card_button(k, gone, "remove"))
                k.key(win, key)
                k.wait_for(lambda: [c["name"] for c in cards(k)] == left, what=f"{gone} removed by {key}")
                assert [j["name"] for j in stored_jobs(k)] == left
            assert not shown(k, "jobs-empty")


def visible_windows(k):
    out = harness.x_tool(k.env, "xdotool", "search", "--onlyvisible", "--class", ".").stdout
    return set(out.split())


def test_right_click_opens_no_menu_and_no_key_reloads_the_page():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        source, backup = make_pair(tmp, CLEAN_TREE, CLEAN_TREE)
        with harness.kestrun(disp, jobs=[job("docs", source, backup)]) as k:
            wait_for_cards(k, 1)
            click(k, card_button(k, "docs", "run"))
            wait_verdict(k)
            win = k.window()
            before = visible_windows(k)
            places = [("card name", lambda: k.driver.find_element(By.CSS_SELECTOR, "#jobs-list .name")),
                      ("card button", lambda: card_button(k, "docs", "history")),
                      ("verdict", lambda: by_id(k, "run-verdict")),
                      ("footer", lambda: k.driver.find_element(By.CSS_SELECTOR, "footer"))]
            for what, element in places:
                x_click(k, element(), button=3)
                x_input_done(k, win)
                assert visible_windows(k) == before, what
            click(k, by_id(k, "new-job-btn"))
            k.wait_for(lambda: dialog_open(k, "job-dialog"), what="the new-job dialog")
            for what, selector in (("dialog title", "#job-form h2"), ("dialog check", "#job-deep"),
                                   ("dialog button", "#job-form [data-pick]")):
                x_click(k, k.driver.find_element(By.CSS_SELECTOR, selector), button=3)
                x_input_done(k, win)
                assert visible_windows(k) == before, what
            # A text field keeps its editing menu; Escape closes it.
            x_click(k, by_id(k, "job-name"), button=3, win=win)
            k.wait_for(lambda: visible_windows(k) != before, what="the text field's menu")
            k.key(win, "Escape")
            k.wait_for(lambda: visible_windows(k) == before, what="the text field's menu to close")
            js(k, "document.getElementById('job-dialog').close()")

            # Nothing a user presses reloads the page or goes back or forward,
            # nor opens a menu (Menu, shift+F10). The page has no history and
            # this WebKit binds no reload key, so this guards against one being
            # added; the shell's refusal of a reload itself is shown in
            # shell_window.py through location.reload().
            js(k, "document.body.dataset.probe = 'still here'; document.activeElement.blur()")
            for keys in ("F5", "ctrl+r", "ctrl+shift+r", "ctrl+F5", "alt+Left", "alt+Right", "BackSpace",
                         "XF86Reload", "XF86Back", "XF86Forward", "Menu", "shift+F10"):
                k.key(win, keys)
            for button in (8, 9):
                x_click(k, k.driver.find_element(By.CSS_SELECTOR, "footer"), button=button)
            k.input_done(win)
            x_input_done(k, win)
            assert visible_windows(k) == before
            assert js(k, "return document.body.dataset.probe") == "still here"
            assert shown(k, "run-result")
            assert k.driver.current_url == "kestrun://app/index.html"


harness.run_tests(globals())
