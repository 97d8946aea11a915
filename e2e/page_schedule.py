"""The nightly schedule dialog in the real window, against a stand-in crontab."""
import os
import tempfile

import harness
from support_page import (alerts, by_id, card_button, click, close_dialog, close_message_boxes, dialog_open, job, js,
                          make_tree, record_alerts, shown, wait_for_cards, wait_message_box)

TASK = "Morrowfen Kestrun - Photos"


def crontab(k):
    if not os.path.exists(k.paths.crontab):
        return ""
    with open(k.paths.crontab) as f:
        return f.read()


def open_schedule(k, name):
    click(k, card_button(k, name, "schedule"))
    k.wait_for(lambda: dialog_open(k, "schedule-dialog"), what="the schedule dialog")


def set_time(k, value):
    js(k, "document.getElementById('schedule-time').value = arguments[0]", value)


def schedule_button(k):
    return k.driver.find_element("css selector", "#schedule-form button[type=submit]")


def test_schedule_and_remove_schedule_through_crontab():
    with harness.display() as disp, tempfile.TemporaryDirectory() as tmp:
        folder = make_tree(os.path.join(tmp, "src"), {})
        with harness.kestrun(disp, jobs=[job("Photos", folder, folder)]) as k:
            wait_for_cards(k, 1)
            record_alerts(k)
            open_schedule(k, "Photos")
            assert by_id(k, "schedule-job-name").text == "Photos"
            assert by_id(k, "schedule-time").get_attribute("value") == "02:30"
            assert not shown(k, "schedule-error")

            # An emptied time holds the form back; nothing is scheduled.
            set_time(k, "")
            click(k, schedule_button(k))
            assert dialog_open(k, "schedule-dialog") and crontab(k) == ""

            set_time(k, "03:15")
            click(k, schedule_button(k))
            k.wait_for(lambda: not dialog_open(k, "schedule-dialog"), what="the dialog to close")
            k.wait_for(lambda: alerts(k), what="the message")
            assert alerts(k) == ['"Photos" will verify daily at 03:15.']
            wait_message_box(k)
            close_message_boxes(k)
            table = crontab(k)
            assert TASK in table
            assert any(line.startswith("15 3 * * * ") and line.endswith("'--run-job' 'Photos'")
                       for line in table.splitlines())

            # The time field keeps its last value; Remove schedule ignores an empty one.
            open_schedule(k, "Photos")
            assert by_id(k, "schedule-time").get_attribute("value") == "03:15"
            set_time(k, "")
            click(k, by_id(k, "schedule-remove-btn"))
            k.wait_for(lambda: not dialog_open(k, "schedule-dialog"), what="the dialog to close")
            k.wait_for(lambda: len(alerts(k)) == 2, what="the second message")
            assert alerts(k)[1] == 'Nightly verification for "Photos" removed.'
            wait_message_box(k)
            close_message_boxes(k)
            assert TASK not in crontab(k)

            # Removing again: the scheduler's own error stays in the dialog.
            open_schedule(k, "Photos")
            click(k, by_id(k, "schedule-remove-btn"))
            k.wait_for(lambda: shown(k, "schedule-error"), what="the error box")
            assert by_id(k, "schedule-error").text == f'ERROR: The task "{TASK}" does not exist.'
            assert dialog_open(k, "schedule-dialog") and len(alerts(k)) == 2
            close_dialog(k, "schedule-dialog")
            open_schedule(k, "Photos")
            assert not shown(k, "schedule-error")


harness.run_tests(globals())
