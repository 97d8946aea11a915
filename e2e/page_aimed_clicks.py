"""A click acts only on the button the user aimed at. The later clicks of a
double-click act on nothing; after the page moved its own layout under a
resting pointer (the run panel scrolled into view, the list built anew), a
click acts on nothing there until the pointer has travelled, however long it
rests and whatever a hand's tremor of a few pixels does; a pointer moved onto
a button, and the user's own wheel, let the next click act at once. A button
that would not act does not light up. Real X input under the desktop's
default double-click setting (400 ms, 5 px); each case checks the stored
jobs, the runs made and the dialogs open."""
import os
import tempfile

import harness
from support_aim import (DESKTOP_DOUBLE_CLICK_MS, at_rest, click_twice, clicks, effect, hand_click,
                         hand_click_card, hand_onto, record_clicks, settle, shot, state,
                         wait_clicks, wheel_click)
from support_page import CLEAN_TREE, card_button, job, js, make_pair, make_tree, resize, wait_for_cards, wait_verdict

# (window size, jobs, gesture, the first card's button it starts on, gap in
# seconds, tremor in pixels). "twice": a second click gap seconds after the
# first, moved by the tremor (within 400 ms and 5 px a double-click);
# "onto-X": once the run Verify now started has ended, the pointer is moved
# onto the X button of the last card and clicks; "wheel": once that run has
# ended and the page stands still, a wheel notch where the pointer rests and
# a click 0.3 s later; "removes": Remove of three jobs in a row, the pointer
# moved onto each.
CASES = [
    ((880, 600), 2, "twice", "run", 0.2, 1),
    ((880, 600), 2, "twice", "run", 1.5, 0),
    ((880, 600), 2, "twice", "remove", 0.2, 3),
    ((880, 600), 2, "twice", "remove", 3.0, 0),
    ((880, 600), 6, "twice", "run", 0.2, 0),
    ((880, 600), 6, "twice", "run", 0.8, 1),
    ((880, 600), 6, "twice", "run", 3.0, 0),
    ((880, 600), 6, "twice", "remove", 0.5, 1),
    ((880, 600), 6, "twice", "remove", 1.5, 0),
    ((880, 600), 6, "onto-history", "run", None, None),
    ((880, 600), 6, "onto-remove", "run", None, None),
    ((880, 600), 6, "wheel", "run", None, None),
    ((880, 600), 6, "removes", "remove", None, None),
    ((1080, 740), 6, "twice", "run", 0.2, 1),
    ((1080, 740), 6, "twice", "run", 0.5, 3),
    ((1080, 740), 6, "twice", "run", 1.5, 0),
    ((1080, 740), 6, "twice", "remove", 0.2, 0),
    ((1080, 740), 6, "twice", "remove", 0.8, 3),
    ((1080, 740), 6, "twice", "remove", 3.0, 0),
    ((1080, 740), 6, "onto-run", "run", None, None),
]


def names(count):
    return [f"job-{n:02}" for n in range(count)]


def start_over(k, count, pair):
    """The jobs stored anew and the page back at its top, no panel or dialog
    open, the pointer away in the header."""
    settle(k, names(count))
    harness.write_jobs(k.paths, [job(n, *pair) for n in names(count)])
    js(k, """for (const d of document.querySelectorAll('dialog[open]')) d.close();
             document.getElementById('run-panel').hidden = true;
             window.scrollTo(0, 0);
             refreshJobs();""")
    wait_for_cards(k, count)
    settle(k, names(count))
    record_clicks(k)


def run_case(k, count, gesture, action, gap, tremor):
    """Makes the gesture; returns (clicks the page got, the state before, the
    state after, which clicks should have acted)."""
    jobs = names(count)
    before = state(k, jobs)
    first = card_button(k, jobs[0], action)
    if gesture == "twice":
        click_twice(k, first, gap, tremor)
    elif gesture == "wheel":
        # The run's end moves the page too: the wheel comes once the page
        # stands still after it, the pointer resting where it clicked.
        hand_click(k, first)
        wait_clicks(k, 1)
        wait_verdict(k)
        at_rest(k, jobs)
        wheel_click(k, 0.3)
    elif gesture == "removes":
        # Each lands further from the last than the double-click distance:
        # a hand may be quicker than the double-click time.
        for i, n in enumerate(jobs[:3]):
            hand_click_card(k, n, "remove", dx=12 * (i % 2))
            wait_for_cards(k, count - i - 1)
    else:
        hand_click(k, first)
        wait_verdict(k)
        # At once: the list is still being built anew after the run.
        hand_click_card(k, jobs[-1], gesture[len("onto-"):])
    settle(k, jobs)
    got = clicks(k)
    # The first click is aimed: the hand came onto its button. After it,
    # a double-click's later click or a click at rest acts only on the same
    # action of the same job; a pointer moved onto a button, or a click after
    # the user's own wheel, acts.
    acts = [True] + [gesture != "twice" or (c[2] == 1 and c[:2] == got[0][:2]) for c in got[1:]]
    return got, before, state(k, jobs), acts


def check_cases(size, count):
    """Every case of CASES made in a window of that size showing that many
    jobs, in one kestrun."""
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        pair = make_pair(tmp, CLEAN_TREE, CLEAN_TREE)
        gestures = [case[2:] for case in CASES if case[:2] == (size, count)]
        assert gestures, (size, count)
        with harness.kestrun(disp, jobs=[], double_click_ms=DESKTOP_DOUBLE_CLICK_MS) as k:
            resize(k, *size)
            for gesture in gestures:
                start_over(k, count, pair)
                got, before, after, acts = run_case(k, count, *gesture)
                what = (size, count, gesture, got)
                assert got and got[0][:2] == [f"act-{gesture[1]}", "job-00"], what
                assert len(got) == (3 if gesture[0] == "removes" else 2) or gesture[:2] == ("twice", "run"), what
                assert after == effect(before, [c for c, a in zip(got, acts) if a]), (what, before, after)


# One test per window size and number of jobs, so that they run side by side;
# together they make every case.
assert {case[:2] for case in CASES} == {((880, 600), 2), ((880, 600), 6), ((1080, 740), 6)}


def test_each_click_acts_only_where_it_was_aimed_with_two_jobs_in_the_smallest_window():
    check_cases((880, 600), 2)


def test_each_click_acts_only_where_it_was_aimed_with_six_jobs_in_the_smallest_window():
    check_cases((880, 600), 6)


def test_each_click_acts_only_where_it_was_aimed_with_six_jobs_in_a_larger_window():
    check_cases((1080, 740), 6)


def unlit(k):
    """The card button under the pointer, whether it is marked as one that
    would not act, and its border colour."""
    return js(k, """const [x, y] = window.__at_client;
                    const b = document.elementFromPoint(x, y).closest('button');
                    return b && [b.className, b.hasAttribute('data-unaimed'), getComputedStyle(b).borderColor];""")


def test_a_button_the_page_moved_under_a_resting_pointer_lights_up_once_the_pointer_moves():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        folder = make_tree(os.path.join(tmp, "src"), {})
        with harness.kestrun(disp, jobs=[job(n, folder, folder) for n in names(6)],
                             double_click_ms=DESKTOP_DOUBLE_CLICK_MS) as k:
            resize(k, 880, 600)
            wait_for_cards(k, 6)
            record_clicks(k)
            _, x, y = hand_onto(k, card_button(k, "job-00", "remove"))
            harness.x_tool(k.env, "xdotool", "click", "1", check=True)
            wait_for_cards(k, 5)
            k.caught_up()
            # The pointer rests where it clicked; job-01's Remove now lies there.
            js(k, "window.__at_client = [arguments[0], arguments[1]]", x, y)
            rest = k.wait_for(lambda: unlit(k), what="a button under the pointer")
            assert "act-remove" in rest[0].split() and rest[1], rest
            shot(k, "unlit-remove-under-resting-pointer-880x600")
            harness.x_tool(k.env, "xdotool", "mousemove_relative", "--", "9", "0", check=True)
            lit = k.wait_for(lambda: (lambda u: u if u and not u[1] and u[2] != rest[2] else None)(unlit(k)),
                             what="the button lit")
            shot(k, "lit-remove-after-a-move-880x600")
            harness.x_tool(k.env, "xdotool", "click", "1", check=True)
            wait_for_cards(k, 4)
            assert state(k, []).jobs == names(6)[2:], lit


if __name__ == "__main__":
    harness.run_tests(globals())
