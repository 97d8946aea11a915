"""Starting the real executable in window mode: the fatal stop without a
display, one window per process with no single-instance guard, and the exit
status once the window is closed."""
import os
import subprocess

import harness


def test_without_a_display_window_mode_stops_with_101():
    with harness.display() as disp, harness.environment(disp) as (env, paths):
        del env["DISPLAY"]
        for args in ([], ["--automation"], ["--run-job=photos"]):
            done = subprocess.run([harness.KESTRUN, *args], env=env, capture_output=True, text=True, timeout=60)
            assert done.returncode == 101, (args, done)
            assert done.stderr.startswith("error while running Kestrun: "), (args, done.stderr)
            assert done.stdout == ""
        assert not os.path.exists(paths.data_folder)


def test_two_starts_open_two_windows_and_closing_one_ends_its_process_with_0():
    with harness.display() as disp, harness.plain(disp) as (first, env, _), harness.plain(disp) as (second, _, _):
        win1 = harness.started_window(first, env, "the first window")
        win2 = harness.started_window(second, env, "the second window")
        assert len(win1) == 1 and len(win2) == 1
        assert first.poll() is None and second.poll() is None

        harness.close_window(disp.name, win1[0])
        assert first.wait(30) == 0
        assert second.poll() is None, "closing one window ended the other process"
        harness.close_window(disp.name, win2[0])
        assert second.wait(30) == 0

if __name__ == "__main__":
    harness.run_tests(globals())
