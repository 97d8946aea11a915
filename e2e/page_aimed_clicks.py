"""A click acts only on the button the user aimed at: when the page itself has
just moved another button under a pointer at rest (the run panel scrolled
into view, the list built anew), a second click there does nothing, while a
pointer that comes onto a button acts at once. Real X pointer input."""
import os
import tempfile

import harness
from support_aim import (click_twice_at_rest, clicks, hand_click, record_clicks, round_trip, run_folders, shot,
                         wait_clicks)
from support_page import (CLEAN_TREE, card_button, cards, dialog_open, job, js, make_pair, make_tree, resize,
                          stored_jobs, summaries, wait_for_cards, wait_status, wait_verdict)

GAPS = (0.45, 0.8)
# The toolkit pairs no two clicks into a double-click here, so each second
# click reaches the page as a click of its own: what drops it is the aim,
# never the double-click guard or the machine's double-click setting.
SINGLE_CLICKS_ONLY = 1


def names(count):
    return [f"job-{n:02}" for n in range(count)]


def test_second_click_at_rest_after_verify_now_acts_on_nothing():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        source, backup = make_pair(tmp, CLEAN_TREE, CLEAN_TREE)
        for count in (2, 6):
            with harness.kestrun(disp, jobs=[job(n, source, backup) for n in names(count)],
                                 double_click_ms=SINGLE_CLICKS_ONLY) as k:
                resize(k, 880, 600)
                wait_for_cards(k, count)
                first = names(count)[0]
                runs = 0
                for gap in GAPS:
                    js(k, "window.scrollTo(0, 0)")
                    record_clicks(k)
                    click_twice_at_rest(k, card_button(k, first, "run"), gap)
                    wait_clicks(k, 2)
                    wait_verdict(k)
                    wait_status(k, first, "✓")
                    round_trip(k)
                    case = (count, gap, clicks(k))
                    assert [c[2] for c in clicks(k)] == [1, 1], case
                    assert [j["name"] for j in stored_jobs(k)] == names(count), case
                    assert [c["name"] for c in cards(k)] == names(count), case
                    # Only the job aimed at ran: again only were its own
                    # button still under the pointer.
                    again = clicks(k)[1][:2] == ["act-run", first]
                    assert runs + 1 <= len(run_folders(k, first)) <= runs + again + 1, case
                    k.wait_for(lambda: len(summaries(k, first)) == len(run_folders(k, first)), what="the runs' end")
                    runs = len(run_folders(k, first))
                    assert all(run_folders(k, n) == [] for n in names(count)[1:]), case
                    assert not dialog_open(k, "schedule-dialog") and not dialog_open(k, "history-dialog"), case
                    shot(k, f"aimed-verify-{count}-jobs-{gap}s")
                # A hand that comes onto another button acts at once, however
                # soon after the page moved.
                record_clicks(k)
                js(k, "document.getElementById('close-run-btn').click()")
                hand_click(k, card_button(k, names(count)[-1], "history"))
                k.wait_for(lambda: dialog_open(k, "history-dialog"), what="the history dialog")


def test_remove_pressed_twice_at_rest_removes_one_job_and_a_hand_removes_two():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        folder = make_tree(os.path.join(tmp, "src"), {})
        for count in (2, 6):
            left = names(count)
            with harness.kestrun(disp, jobs=[job(n, folder, folder) for n in left],
                                 double_click_ms=SINGLE_CLICKS_ONLY) as k:
                resize(k, 880, 600)
                wait_for_cards(k, count)
                for gap in GAPS[:count - 1]:
                    record_clicks(k)
                    gone = left[0]
                    click_twice_at_rest(k, card_button(k, gone, "remove"), gap)
                    wait_clicks(k, 2)
                    left = left[1:]
                    wait_for_cards(k, len(left))
                    round_trip(k)
                    assert [c[2] for c in clicks(k)] == [1, 1], (count, gap, clicks(k))
                    assert [j["name"] for j in stored_jobs(k)] == left, (count, gap, clicks(k))
                    assert [c["name"] for c in cards(k)] == left, (count, gap, clicks(k))
                    shot(k, f"aimed-remove-{count}-jobs-{gap}s")
                if len(left) < 3:
                    continue
                # Two deliberate removes in a row: the hand comes onto each.
                record_clicks(k)
                hand_click(k, card_button(k, left[0], "remove"))
                wait_for_cards(k, len(left) - 1)
                hand_click(k, card_button(k, left[1], "remove"))
                wait_for_cards(k, len(left) - 2)
                assert [j["name"] for j in stored_jobs(k)] == left[2:]


harness.run_tests(globals())
