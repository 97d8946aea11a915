"""The job list in the real window: empty note, new-job dialog, cards, Remove."""
import json
import os
import tempfile

import harness
from support_aim import hand_click, record_clicks
from support_page import (by_id, card_button, cards, click, close_dialog, dialog_open, fill_job_form, job, js,
                          make_tree, save_job, shown, wait_for_cards)

MARKUP_NAME = "<b>x</b> &amp;"


def test_first_job_through_the_form_replaces_the_empty_note():
    with harness.display() as disp, harness.kestrun(disp) as k, tempfile.TemporaryDirectory() as tmp:
        k.wait_for(lambda: shown(k, "jobs-empty"), what="the empty note")
        assert cards(k) == []
        assert not shown(k, "run-panel")
        assert js(k, "return [...document.querySelectorAll('dialog')].filter(d => d.open).length") == 0
        # What the user reads in the form, and what can be selected: only the fields.
        assert js(k, "return document.querySelector('label.check').textContent.trim()") == \
            "Deep verify — hash every file, even when size & date match (slower, catches silent bit-rot)"
        assert [by_id(k, f).get_attribute("placeholder") for f in ("job-name", "job-source", "job-backup")] == \
            ["e.g. office-docs", "/home/me/Data", "/mnt/server/share/Data"]
        assert js(k, "return document.querySelector('#schedule-dialog .hint').textContent") == \
            "Runs  every day via cron — results land in its history."
        select = "return getComputedStyle(document.querySelector(arguments[0])).webkitUserSelect"
        assert [js(k, select, sel) for sel in ("body", "#jobs-empty", "#job-name", "#schedule-time")] == \
            ["none", "none", "text", "text"]
        source = make_tree(os.path.join(tmp, "src"), {"a": "1"})
        backup = make_tree(os.path.join(tmp, "bak"), {"a": "1"})

        # Each required text field holds the form back while it is empty.
        for field in ("job-name", "job-source", "job-backup"):
            fill_job_form(k, "docs", source, backup)
            by_id(k, field).clear()
            save_job(k)
            assert dialog_open(k, "job-dialog"), field
            assert not shown(k, "job-error")
            close_dialog(k, "job-dialog")
        assert not os.path.exists(os.path.join(k.paths.data_folder, "jobs.json"))

        # The new-job button brings back an empty form.
        fill_job_form(k, "docs", source, backup, deep=True)
        assert js(k, "return ['job-name', 'job-source', 'job-backup'].map(id => document.getElementById(id).value)"
                     ".concat(document.getElementById('job-deep').checked)") == ["docs", source, backup, True]
        save_job(k)
        wait_for_cards(k, 1)
        assert not dialog_open(k, "job-dialog")
        assert not shown(k, "jobs-empty")
        card = cards(k)[0]
        assert card["name"] == "docs" and card["chip"] == "deep"
        assert card["paths"] == f"{source}  \u2192  {backup}"
        assert (card["status"], card["status_class"]) == ("no runs yet", "status na")
        assert card["buttons"] == [["btn btn-primary act-run", "Verify now"],
                                   ["btn btn-ghost act-history", "History"],
                                   ["btn btn-ghost act-schedule", "Schedule…"],
                                   ["btn btn-ghost btn-danger act-remove", "Remove"]]
        with open(os.path.join(k.paths.data_folder, "jobs.json")) as f:
            assert json.load(f) == [job("docs", source, backup, deep=True)]

        # The stored job without runs: its history says so.
        click(k, card_button(k, "docs", "history"))
        k.wait_for(lambda: dialog_open(k, "history-dialog"), what="the history dialog")
        assert by_id(k, "history-title").text == "History — docs"
        assert js(k, "const l = document.getElementById('history-list');"
                     "return [l.children.length, l.firstChild.tagName, l.firstChild.className, l.textContent]") == \
            [1, "P", "hint", "No runs yet."]


def test_refused_job_keeps_the_dialog_open_with_the_shell_error():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        source = make_tree(os.path.join(tmp, "src"), {})
        backup = make_tree(os.path.join(tmp, "bak"), {})
        with harness.kestrun(disp, jobs=[job("Photos", source, backup)]) as k:
            wait_for_cards(k, 1)
            cases = [
                ("PHOTOS", source, backup, 'a job named "PHOTOS" already exists'),
                ("   ", source, backup, "give the job a name"),
                ("other", os.path.join(tmp, "missing"), backup,
                 f"source is not a folder: {os.path.join(tmp, 'missing')}"),
                ("other", source, source + "/.", f"backup is the same folder as the source: {source}/."),
            ]
            for name, src, bak, error in cases:
                fill_job_form(k, name, src, bak)
                assert not shown(k, "job-error")
                save_job(k)
                k.wait_for(lambda: shown(k, "job-error"), what="the error box")
                assert by_id(k, "job-error").text == error
                assert dialog_open(k, "job-dialog")
                assert by_id(k, "job-name").get_attribute("value") == name
                assert len(cards(k)) == 1
                close_dialog(k, "job-dialog")


def test_markup_in_names_and_paths_shows_as_text():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        source = make_tree(os.path.join(tmp, "<i>src</i> &lt;"), {"a": "1"})
        backup = make_tree(os.path.join(tmp, "bak"), {"a": "1"})
        with harness.kestrun(disp, jobs=[job(MARKUP_NAME, source, backup)]) as k:
            wait_for_cards(k, 1)
            card = cards(k)[0]
            assert card["name"] == MARKUP_NAME and card["name_elements"] == []
            assert card["paths"] == f"{source}  \u2192  {backup}" and card["paths_elements"] == 0

            click(k, card_button(k, MARKUP_NAME, "schedule"))
            k.wait_for(lambda: dialog_open(k, "schedule-dialog"), what="the schedule dialog")
            assert js(k, "const b = document.getElementById('schedule-job-name');"
                         "return [b.textContent, b.children.length]") == [MARKUP_NAME, 0]
            close_dialog(k, "schedule-dialog")

            click(k, card_button(k, MARKUP_NAME, "run"))
            k.wait_for(lambda: shown(k, "run-result"), what="the end of the run")
            assert js(k, "const t = document.getElementById('run-title'); return [t.textContent, t.children.length]") \
                == [f"Verifying “{MARKUP_NAME}”…", 0]
            assert js(k, "return document.querySelectorAll('i').length") == 0

            click(k, card_button(k, MARKUP_NAME, "history"))
            k.wait_for(lambda: dialog_open(k, "history-dialog"), what="the history dialog")
            assert js(k, "const t = document.getElementById('history-title'); return [t.textContent, t.children.length]") \
                == [f"History — {MARKUP_NAME}", 0]


def test_remove_takes_the_card_off_at_once():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        source = make_tree(os.path.join(tmp, "src"), {})
        jobs = [job("one", source, source), job("two", source, source)]
        with harness.kestrun(disp, jobs=jobs) as k:
            wait_for_cards(k, 2)
            assert [c["name"] for c in cards(k)] == ["one", "two"]
            click(k, card_button(k, "one", "remove"))
            k.wait_for(lambda: [c["name"] for c in cards(k)] == ["two"], what="one card left")
            assert not shown(k, "jobs-empty")
            # The page put this Remove where the last one was, under the
            # resting pointer: a hand moves onto it before it acts.
            record_clicks(k)
            hand_click(k, card_button(k, "two", "remove"))
            k.wait_for(lambda: shown(k, "jobs-empty"), what="the empty note")
            assert cards(k) == []
            with open(os.path.join(k.paths.data_folder, "jobs.json")) as f:
                assert json.load(f) == []


harness.run_tests(globals())
