"""The script bridge of the real window: commands, events from a run
thread, the non-blocking alert, the folder picker and the opener."""
import os

import harness

# Runs a promise-returning expression; answers {ok, value} or {ok, error, kind}.
SETTLE = """
const done = arguments[arguments.length - 1];
Promise.resolve().then(() => %s).then(
  (value) => done({ok: true, value}),
  (error) => done({ok: false, error, kind: typeof error}));
"""


def settle(k, expression, *args):
    return k.driver.execute_async_script(SETTLE % expression, *args)


def folders(k, *names):
    made = []
    for name in names:
        path = os.path.join(k.paths.root, name)
        os.makedirs(path, exist_ok=True)
        made.append(path)
    return made


def test_invoke_resolves_with_results_and_rejects_with_plain_texts():
    with harness.display() as disp, harness.kestrun(disp) as k:
        assert settle(k, "__SHELL__.core.invoke('list_jobs')") == {"ok": True, "value": []}
        src, bak = folders(k, "src", "bak")
        added = settle(k, "__SHELL__.core.invoke('add_job', arguments[0])",
                       {"name": " Photos ", "source": src, "backup": bak, "deep": False})
        assert added == {"ok": True, "value": None}, added
        listed = settle(k, "__SHELL__.core.invoke('list_jobs', {})")
        assert listed["value"] == [{"name": "Photos", "source": src, "backup": bak, "deep": False}], listed

        rejected = [
            ("__SHELL__.core.invoke('remove_job', {name: 'nope'})", 'no job named "nope"'),
            ("__SHELL__.core.invoke('add_job', {name: 'x'})", None),
            ("__SHELL__.core.invoke('List_jobs')", None),
            ("__SHELL__.core.invoke('read_file', {path: '/etc/passwd'})", None),
        ]
        for expression, text in rejected:
            got = settle(k, expression)
            assert not got["ok"], (expression, got)
            assert got["kind"] == "string" and got["error"], (expression, got)
            if text is not None:
                assert got["error"] == text, (expression, got)
        unknown = settle(k, "__SHELL__.core.invoke('List_jobs')")
        assert "List_jobs" in unknown["error"], unknown
        invalid = settle(k, "__SHELL__.core.invoke('add_job', {name: 'x'})")
        assert "source" in invalid["error"] and "add_job" in invalid["error"], invalid
        # The raw channel answers with the reply text, which refuses the op.
        raw = settle(k, "window.webkit.messageHandlers.kestrun.postMessage('{\"op\":\"fs.readTextFile\"}')")
        assert raw["ok"] and '"ok":false' in raw["value"] and "fs.readTextFile" in raw["value"], raw


def test_run_events_from_the_run_thread_reach_listeners():
    with harness.display() as disp, harness.kestrun(disp) as k:
        src, bak = folders(k, "src", "bak")
        harness.write_jobs(k.paths, [{"name": "photos", "source": src, "backup": bak, "deep": False}])
        k.driver.execute_script("""
            window.seen = [];
            __SHELL__.event.listen('run-done', (e) => window.seen.push(e));
            __SHELL__.event.listen('run-error', (e) => window.seen.push(e));""")
        started = settle(k, "__SHELL__.core.invoke('run_job', {name: 'PHOTOS'})")
        assert started["ok"] and started["value"].startswith("run-"), started
        seen = k.wait_for(lambda: k.driver.execute_script("return window.seen.length ? window.seen : null"),
                          what="run-done")
        assert len(seen) == 1 and seen[0]["event"] == "run-done", seen
        payload = seen[0]["payload"]
        assert payload["job"] == "photos" and payload["drift"] == 0, payload
        assert payload["summary"]["run_id"] == started["value"], payload
        assert os.path.isfile(payload["report"]), payload

        # The page's own events reach listeners as well, until unlistened.
        got = settle(k, """(async () => {
            const heard = [];
            const stop = await __SHELL__.event.listen('note', (e) => heard.push(e));
            await __SHELL__.event.emit('note', {n: 1});
            await __SHELL__.event.unlisten(stop);
            await __SHELL__.event.emit('note', {n: 2});
            return heard; })()""")
        assert got == {"ok": True, "value": [{"event": "note", "payload": {"n": 1}}]}, got


def test_alert_returns_before_its_box_is_closed():
    with harness.display() as disp, harness.kestrun(disp) as k:
        main = k.window()
        assert k.driver.execute_script("alert('Saved — all good'); return 'returned'") == "returned"
        # The script has returned while the box is (still) open.
        box = k.wait_for(lambda: [w for w in k.windows() if w != main], what="the message box")[0]
        assert k.title(box) == "Kestrun"
        # The page keeps running while the box is open.
        assert k.driver.execute_script("return 1 + 1") == 2
        k.key(box, "Return")
        k.wait_for(lambda: k.windows() == [main], what="the box to close")


def pick_folder(k, main, *keys, typed=None):
    """Opens the folder picker, types into it, and returns what it resolved."""
    k.driver.execute_script("""window.picked = 'pending';
        __SHELL__.dialog.open({directory: true}).then((p) => { window.picked = p; },
                                                       (e) => { window.picked = 'rejected: ' + e; });""")
    picker = k.wait_for(lambda: [w for w in k.windows() if w != main], what="the folder picker")[0]
    # Keys go to the picker once it holds the focus.
    k.key(picker)
    k.wait_for(lambda: harness.x_tool(k.env, "xdotool", "getwindowfocus").stdout.strip() == str(picker),
               what="the picker to take the focus")
    if typed is not None:
        # A typed "/" opens the picker's location field with the path (the
        # display has a keycode for each of its characters, see harness.GIVEN_KEYS).
        harness.x_tool(k.env, "xdotool", "type", "--delay", "30", typed, check=True)
    k.key(picker, *keys)
    k.wait_for(lambda: k.driver.execute_script("return window.picked !== 'pending'"), what="the answer")
    k.wait_for(lambda: k.windows() == [main], what="the picker to close")
    return k.driver.execute_script("return window.picked")


def test_folder_picker_resolves_the_chosen_folder_or_null_on_escape():
    with harness.display() as disp, harness.kestrun(disp) as k:
        main = k.window()
        (chosen,) = folders(k, "Chosen — Folder")
        picked = pick_folder(k, main, "Return", typed=chosen + "/")
        assert picked == chosen, picked
        picked = pick_folder(k, main, "Escape")
        assert picked is None, picked


def test_open_path_opens_reports_inside_the_data_folder_only():
    with harness.display() as disp, harness.kestrun(disp) as k:
        src, bak = folders(k, "src", "bak")
        report = os.path.join(k.paths.data_folder, "runs", "photos", "run-1", "report.html")
        os.makedirs(os.path.dirname(report))
        with open(report, "w") as f:
            f.write("<p>report</p>")
        outside = os.path.join(k.paths.root, "outside.html")
        with open(outside, "w") as f:
            f.write("<p>not ours</p>")
        os.symlink(outside, os.path.join(k.paths.data_folder, "link.html"))

        for path in (outside, "/etc/hostname", os.path.join(k.paths.data_folder, "..", "..", "..", "outside.html"),
                     os.path.join(k.paths.data_folder, "link.html"), k.paths.data_folder,
                     os.path.join(k.paths.data_folder, "missing.html")):
            got = settle(k, "__SHELL__.opener.openPath(arguments[0])", path)
            assert not got["ok"] and got["kind"] == "string", (path, got)
        assert not os.path.exists(k.paths.opened)

        got = settle(k, "__SHELL__.opener.openPath(arguments[0])", report)
        assert got == {"ok": True, "value": None}, got
        opened = k.wait_for(lambda: os.path.exists(k.paths.opened) and open(k.paths.opened).read(),
                            what="the stand-in application")
        assert opened.strip() == os.path.realpath(report), opened


if __name__ == "__main__":
    harness.run_tests(globals())
