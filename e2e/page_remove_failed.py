"""A Remove that fails is told once and the list is built anew: the card of
a job removed elsewhere (another window, an edited jobs.json) goes, and a
list that cannot be read stays as it was. Real X pointer input."""
import os
import tempfile

import harness
from support_aim import DESKTOP_DOUBLE_CLICK_MS, hand_click_card, record_clicks
from support_page import (alerts, cards, close_message_boxes, job, js, make_tree, record_alerts, wait_for_cards,
                          wait_message_box)

NAMES = ["job-a", "job-b", "job-c"]


def test_a_failed_remove_is_told_once_and_the_list_built_anew():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        folder = make_tree(os.path.join(tmp, "src"), {})
        jobs = [job(n, folder, folder) for n in NAMES]
        # (what jobs.json holds meanwhile, the text told, the cards then shown)
        for stored, told, shown in (
                ([jobs[0], jobs[2]], 'no job named "job-b"', ["job-a", "job-c"]),
                ("[garbage", None, NAMES)):
            with harness.kestrun(disp, jobs=jobs, double_click_ms=DESKTOP_DOUBLE_CLICK_MS) as k:
                wait_for_cards(k, 3)
                jobs_json = os.path.join(k.paths.data_folder, "jobs.json")
                if isinstance(stored, list):
                    harness.write_jobs(k.paths, stored)
                else:
                    with open(jobs_json, "w") as f:
                        f.write(stored)
                with open(jobs_json, "rb") as f:
                    before = f.read()
                record_alerts(k)
                record_clicks(k)
                hand_click_card(k, "job-b", "remove")
                wait_message_box(k)
                k.wait_for(lambda: [c["name"] for c in cards(k)] == shown, what=f"the cards {shown}")
                # An answer to a call sent after the list's own: the list's
                # answer has been handled. (A damaged list refuses it too.)
                js(k, "return __SHELL__.core.invoke('job_history', {name: 'x'}).then(() => true, () => true)")
                got = alerts(k)
                assert len(got) == 1 and (told is None or got == [told]), got
                close_message_boxes(k)
                with open(jobs_json, "rb") as f:
                    assert f.read() == before


if __name__ == "__main__":
    harness.run_tests(globals())
