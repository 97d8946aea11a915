"""Long names and paths without break opportunities stay inside their boxes:
the job list, the run panel with a verdict and each dialog with and without
its error, at the smallest and the default window size."""
import os
import tempfile

import harness
from support_aim import shot
from support_page import (by_id, card_button, click, close_dialog, dialog_open, fill_job_form, job, js, make_tree,
                          resize, save_job, shown, wait_for_cards, wait_verdict)

LONG_NAME = "N" * 200
SIZES = [(880, 600), (1080, 740)]

# What leaves its box: the page or a dialog scrolling sideways, any element
# drawn past the page's right edge or out of its open dialog, any element
# whose text runs past its own box, a card's name under its buttons.
OVERFLOWS = """
const width = document.documentElement.clientWidth;
const found = [];
const page = document.scrollingElement;
if (page.scrollWidth > page.clientWidth) found.push(`page scrolls sideways to ${page.scrollWidth}`);
for (const e of document.querySelectorAll('body *')) {
  if (e.getClientRects().length === 0 || e.tagName === 'INPUT') continue;
  const what = e.tagName + (e.id ? '#' + e.id : '') + (e.className ? '.' + e.className : '');
  const r = e.getBoundingClientRect();
  if (r.right > width + 0.5) found.push(`${what} ends at ${r.right} past ${width}`);
  if (e.clientWidth > 0 && e.scrollWidth > e.clientWidth) found.push(`${what} holds ${e.scrollWidth} in ${e.clientWidth}`);
  const dialog = e.closest('dialog');
  if (dialog && dialog !== e) {
    const d = dialog.getBoundingClientRect();
    if (r.left < d.left - 0.5 || r.right > d.right + 0.5) found.push(`${what} out of ${dialog.id}`);
  }
}
for (const card of document.querySelectorAll('#jobs-list > .job')) {
  const name = card.querySelector('.name').getBoundingClientRect();
  const actions = card.querySelector('.actions').getBoundingClientRect();
  if (name.right > actions.left) found.push('a card name under its buttons');
}
return found;
"""


def overflows(k):
    return js(k, OVERFLOWS)


def test_long_names_and_paths_wrap_inside_their_boxes():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        deep = os.path.join(tmp, "P" * 200, "Q" * 200)
        backup = make_tree(os.path.join(tmp, "B" * 200), {})
        jobs = [job(LONG_NAME, deep, backup, deep=True), job("short", backup, backup)]
        with harness.kestrun(disp, jobs=jobs) as k:
            wait_for_cards(k, 2)
            for width, height in SIZES:
                size = f"{width}x{height}"
                resize(k, width, height)

                def check(state):
                    shot(k, f"{size}-{state}")
                    assert overflows(k) == [], (size, state, overflows(k))

                check("job-list")
                click(k, card_button(k, LONG_NAME, "run"))
                verdict = wait_verdict(k)
                assert verdict[0].startswith(f"Run failed: source not accessible: {deep}"), verdict
                check("failed-run")

                click(k, card_button(k, LONG_NAME, "history"))
                k.wait_for(lambda: dialog_open(k, "history-dialog"), what="the history dialog")
                check("history")
                close_dialog(k, "history-dialog")

                click(k, card_button(k, LONG_NAME, "schedule"))
                k.wait_for(lambda: dialog_open(k, "schedule-dialog"), what="the schedule dialog")
                check("schedule")
                click(k, by_id(k, "schedule-remove-btn"))
                k.wait_for(lambda: shown(k, "schedule-error"), what="the schedule error")
                check("schedule-error")
                close_dialog(k, "schedule-dialog")

                fill_job_form(k, "another", deep, backup)
                check("new-job")
                save_job(k)
                k.wait_for(lambda: shown(k, "job-error"), what="the new-job error")
                assert by_id(k, "job-error").text == f"source is not a folder: {deep}"
                check("new-job-error")
                close_dialog(k, "job-dialog")


harness.run_tests(globals())
