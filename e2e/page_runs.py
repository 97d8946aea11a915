"""Verify now in the real window: live counters, verdicts, report, history."""
import json
import os
import re
import shutil
import tempfile
import time

import harness
from support_page import (CLEAN_TREE, DRIFT_BACKUP, DRIFT_SOURCE, STAT_LABELS, by_id, card_button, cards, click,
                          close_dialog, dialog_open, grouped, job, js, make_pair, make_tree, resize, shown, stats,
                          summaries, verify_buttons_disabled, wait_for_cards, wait_status, wait_verdict)

CLEAN_VERDICT = "✓ Backup verified — no drift found."


def history_rows(k):
    return js(k, """return [...document.querySelectorAll('#history-list > .hrun')].map(r =>
                      [...r.children].map(s => [s.className, s.textContent]));""")


def fmt_when(k, unix):
    return js(k, "return new Date(arguments[0] * 1000).toLocaleString()", unix)


def test_drift_run_then_clean_run_with_report_and_history():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        source, backup = make_pair(tmp, DRIFT_SOURCE, DRIFT_BACKUP)
        with harness.kestrun(disp, jobs=[job("docs", source, backup)]) as k:
            wait_for_cards(k, 1)
            assert not shown(k, "run-panel")
            click(k, card_button(k, "docs", "run"))
            verdict = wait_verdict(k)
            assert verdict == ("✗ Drift found: 3 item(s). Open the report for details.", "verdict bad")
            assert by_id(k, "run-title").text == "Verifying “docs”…"
            assert not shown(k, "run-spinner")
            # a.txt equal, b.txt modified, c.txt missing, d.txt extra.
            assert stats(k) == [("4", "files compared", False), ("1", "files OK", False), ("1", "missing", True),
                                ("1", "modified", True), ("1", "extra", True), ("0", "unreadable", False)]
            assert verify_buttons_disabled(k) == [False]
            drift_run = summaries(k, "docs")[0]
            card = wait_status(k, "docs", "✗")
            assert (card["status"], card["status_class"]) == \
                (f"✗ 3 drifted file(s) — last run {fmt_when(k, drift_run['started_unix'])}", "status bad")

            # Open report hands the run's report to the default application.
            assert shown(k, "open-report-btn")
            click(k, by_id(k, "open-report-btn"))
            report = os.path.join(k.paths.data_folder, "runs", "docs", drift_run["run_id"], "report.html")
            k.wait_for(lambda: os.path.exists(k.paths.opened), what="the stand-in opener")
            with open(k.paths.opened) as f:
                assert f.read().splitlines() == [report]

            # Close hides the panel; the next run shows it again.
            click(k, by_id(k, "close-run-btn"))
            assert not shown(k, "run-panel")
            shutil.rmtree(backup)
            shutil.copytree(source, backup, copy_function=shutil.copy2)
            # A later second, so that history order is by start time.
            k.wait_for(lambda: time.time() >= drift_run["started_unix"] + 1, what="the next second")
            click(k, card_button(k, "docs", "run"))
            assert shown(k, "run-panel")
            assert wait_verdict(k) == (CLEAN_VERDICT, "verdict ok")
            assert stats(k) == [("3", "files compared", False), ("3", "files OK", False), ("0", "missing", False),
                                ("0", "modified", False), ("0", "extra", False), ("0", "unreadable", False)]
            assert shown(k, "open-report-btn")
            clean_run = summaries(k, "docs")[0]
            assert clean_run["started_unix"] > drift_run["started_unix"]
            card = wait_status(k, "docs", "✓")
            assert (card["status"], card["status_class"]) == \
                (f"✓ verified clean — last run {fmt_when(k, clean_run['started_unix'])}", "status ok")

            click(k, card_button(k, "docs", "history"))
            k.wait_for(lambda: dialog_open(k, "history-dialog"), what="the history dialog")
            assert history_rows(k) == [
                [["when", fmt_when(k, clean_run["started_unix"])], ["", "3 files"], ["drift ok", "✓ clean"]],
                [["when", fmt_when(k, drift_run["started_unix"])], ["", "4 files"], ["drift bad", "✗ 3 drifted"]],
            ]
            close_dialog(k, "history-dialog")


LARGE_DIRS, LARGE_PER_DIR = 5000, 4
LARGE_FILES = LARGE_DIRS * LARGE_PER_DIR


def make_large_pair(base, dirs=LARGE_DIRS, files=LARGE_PER_DIR, size=2048):
    """A tree that takes the run well beyond one progress interval in deep mode.
    Hashing runs beside the walk on every core, so the run's length comes
    from the number of folders and files, not their bytes."""
    for side in ("source", "backup"):
        for d in range(dirs):
            folder = os.path.join(base, side, f"d{d:04}")
            os.makedirs(folder)
            for n in range(files):
                with open(os.path.join(folder, f"f{n}"), "wb") as f:
                    f.write(bytes([d % 256, n % 256]) * (size // 2))
    return os.path.join(base, "source"), os.path.join(base, "backup")


def test_live_progress_while_every_verify_button_is_disabled():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        source, backup = make_large_pair(tmp)
        other = make_tree(os.path.join(tmp, "other"), {})
        jobs = [job("big", source, backup, deep=True), job("other", other, other)]
        with harness.kestrun(disp, jobs=jobs) as k:
            wait_for_cards(k, 2)
            # Every change of the tiles is recorded with whether the run had ended.
            js(k, """window.__tiles = [];
                     new MutationObserver(() => window.__tiles.push({
                       compared: document.querySelector('#run-stats .stat b').textContent,
                       ended: !document.getElementById('run-result').hidden,
                       disabled: [...document.querySelectorAll('.act-run')].map(b => b.disabled)}))
                       .observe(document.getElementById('run-stats'), {childList: true});
                     window.__progress = 0;
                     __SHELL__.event.listen('run-progress', () => { window.__progress++; });""")
            click(k, card_button(k, "big", "run"))
            assert shown(k, "run-spinner")
            running = js(k, """const b = document.querySelector('.act-run');
                               const s = getComputedStyle(b);
                               return [s.opacity, s.cursor];""")
            assert running == ["0.5", "default"]
            wait_verdict(k, timeout=120)
            final = summaries(k, "big")[0]["counts"]
            assert final["files_compared"] == LARGE_FILES
            assert stats(k)[0] == (grouped(k, LARGE_FILES), "files compared", False)
            assert verify_buttons_disabled(k) == [False, False]

            seen = js(k, "return window.__tiles")
            assert js(k, "return window.__progress") >= 1
            # Zeros at the start, the counts of each progress event, then the
            # summary's counts together with the verdict.
            assert seen[0] == {"compared": "0", "ended": False, "disabled": [True, True]}
            assert seen[-1] == {"compared": grouped(k, LARGE_FILES), "ended": True, "disabled": [False, False]}
            progress = seen[1:-1]
            assert progress, "no tile update between the start and the end of the run"
            assert all(t["ended"] is False and t["disabled"] == [True, True] for t in progress)
            compared = [int(re.sub(r"\D", "", t["compared"])) for t in progress]
            # The root folder holds no file: a progress event sent right after
            # it (a slow start) still shows 0 files compared.
            assert compared == sorted(compared) and 0 < compared[-1] <= LARGE_FILES, seen


def test_failed_run_and_refused_start_show_their_text_without_report():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        missing = os.path.join(tmp, "no-such-source")
        backup = make_tree(os.path.join(tmp, "bak"), {})
        jobs = [job("broken", missing, backup), job("gone", backup, backup)]
        with harness.kestrun(disp, jobs=jobs) as k:
            wait_for_cards(k, 2)
            click(k, card_button(k, "broken", "run"))
            assert wait_verdict(k) == (
                f"Run failed: source not accessible: {missing}: No such file or directory (os error 2)", "verdict bad")
            # Hidden wins over the button's own display rule.
            assert not shown(k, "open-report-btn")
            assert js(k, "return getComputedStyle(document.getElementById('open-report-btn')).display") == "none"
            assert verify_buttons_disabled(k) == [False, False]

            # Events of another job, or of this one in another letter case, change nothing.
            before = (stats(k), by_id(k, "run-verdict").text)
            done = {"summary": {"counts": {"files_compared": 9, "files_ok": 0, "missing": 9, "extra": 0,
                                           "modified": 0, "unreadable": 0}}, "report": "/r.html", "drift": 9}
            for name in ("gone", "BROKEN"):
                js(k, "return __SHELL__.event.emit('run-done', arguments[0])", dict(done, job=name))
                js(k, "return __SHELL__.event.emit('run-progress', arguments[0])",
                   {"job": name, "counts": done["summary"]["counts"]})
            k.caught_up()  # the events have reached the page's listeners
            assert (stats(k), by_id(k, "run-verdict").text) == before
            assert not shown(k, "open-report-btn")

            # The job disappears from the store behind the page's back.
            with open(os.path.join(k.paths.data_folder, "jobs.json"), "w") as f:
                json.dump([job("broken", missing, backup)], f)
            click(k, card_button(k, "gone", "run"))
            assert wait_verdict(k) == ('Could not start: no job named "gone"', "verdict bad")
            assert not shown(k, "open-report-btn")
            k.wait_for(lambda: [c["name"] for c in cards(k)] == ["broken"], what="the refreshed list")
            assert verify_buttons_disabled(k) == [False]


def test_six_tiles_in_one_row_at_the_minimum_window_size():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        source, backup = make_pair(tmp, CLEAN_TREE, CLEAN_TREE)
        with harness.kestrun(disp, jobs=[job("docs", source, backup)]) as k:
            resize(k, 880, 600)
            wait_for_cards(k, 1)
            click(k, card_button(k, "docs", "run"))
            wait_verdict(k)
            tops = js(k, "return [...document.querySelectorAll('#run-stats > .stat')].map(t => t.offsetTop)")
            assert len(tops) == 6 and len(set(tops)) == 1
            assert [label for _, label, _ in stats(k)] == STAT_LABELS


harness.run_tests(globals())
