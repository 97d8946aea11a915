"""The native message box belongs to the Kestrun window: transient for it,
modal to it, centred on it, given the keyboard without a window manager, and
a long text wraps inside the screen. Real X input."""
import os
import tempfile

import harness
from support_aim import clicks, hand_click, record_clicks, shot, wait_clicks
from support_page import (by_id, card_button, centre_on_screen, click, dialog_open, job, make_tree, resize,
                          wait_for_cards, wait_message_box, window_geometry)

LONG_NAME = "N" * 200
SCREEN = (1600, 1000)


def focus(k):
    return int(harness.x_tool(k.env, "xdotool", "getwindowfocus", check=True).stdout)


def test_the_message_box_is_modal_centred_focused_and_wraps_a_long_name():
    with harness.display(*SCREEN) as disp, tempfile.TemporaryDirectory() as tmp:
        folder = make_tree(os.path.join(tmp, "src"), {})
        with harness.kestrun(disp, jobs=[job(LONG_NAME, folder, folder)]) as k:
            main = k.window()
            for size in ((880, 600), (1080, 740)):
                resize(k, *size)
                wait_for_cards(k, 1)
                click(k, card_button(k, LONG_NAME, "schedule"))
                k.wait_for(lambda: dialog_open(k, "schedule-dialog"), what="the schedule dialog")
                click(k, k.driver.find_element("css selector", "#schedule-form button[type=submit]"))
                (box,) = wait_message_box(k)

                assert f"WM_TRANSIENT_FOR(WINDOW): window id # {hex(main)}" in k.xprop(box, "WM_TRANSIENT_FOR")
                assert "_NET_WM_STATE_MODAL" in k.xprop(box, "_NET_WM_STATE")
                k.wait_for(lambda: focus(k) == box, what="the keyboard on the box")
                x, y, w, h = window_geometry(k, box)
                mx, my, mw, mh = window_geometry(k, main)
                assert 0 <= x and 0 <= y and x + w <= SCREEN[0] and y + h <= SCREEN[1], (x, y, w, h)
                assert w <= 700, (x, y, w, h)
                assert abs((x + w / 2) - (mx + mw / 2)) <= 2 and abs((y + h / 2) - (my + mh / 2)) <= 2, \
                    ((x, y, w, h), (mx, my, mw, mh))
                shot(k, f"message-box-long-name-{size[0]}x{size[1]}")

                # The window takes no click while the box is open: a click on
                # + New job does nothing, and once the box is closed by its
                # key a later click on the page shows the page's input went on.
                record_clicks(k)
                _, x, y = centre_on_screen(k, by_id(k, "new-job-btn"), main)
                harness.x_tool(k.env, "xdotool", "mousemove", "--window", str(main), str(x), str(y), "click", "1",
                               "key", "Return", check=True)
                k.wait_for(lambda: k.windows() == [main], what="the box to close")
                hand_click(k, k.driver.find_element("css selector", "#jobs-list .name"), win=main)
                wait_clicks(k, 1)
                assert [c[0] for c in clicks(k)] == ["DIV"], clicks(k)
                assert not dialog_open(k, "job-dialog")


harness.run_tests(globals())
