"""The real window: identity, size and hints, icon, the embedded page files
and the refusal of every other address."""
import os
import struct
import zlib

import harness

UI = os.path.join(harness.REPO, "ui")
ICON_PNG = os.path.join(harness.REPO, "app", "shell", "config", "icons", "32.png")


def png_rgba(path):
    """Decodes an 8-bit RGBA PNG written without row filters."""
    data = open(path, "rb").read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows = [raw[r * (stride + 1):(r + 1) * (stride + 1)] for r in range(height)]
    assert all(row[0] == 0 for row in rows), "unexpected PNG row filter"
    return width, height, b"".join(row[1:] for row in rows)


def net_wm_icon(session, win):
    """(width, height, RGBA bytes) of the first image of _NET_WM_ICON."""
    text = session.xprop(win, "-notype", "32c", "_NET_WM_ICON")
    values = [int(v) for v in text.split("=", 1)[1].replace("\n", " ").split(",")]
    width, height = values[0], values[1]
    rgba = bytearray()
    for argb in values[2:2 + width * height]:
        rgba += bytes([(argb >> 16) & 255, (argb >> 8) & 255, argb & 255, (argb >> 24) & 255])
    return width, height, bytes(rgba)


def test_window_identity_size_hints_and_icon():
    with harness.display() as disp, harness.kestrun(disp) as k:
        win = k.window()
        assert k.driver.execute_script("return [innerWidth, innerHeight]") == [1080, 740]
        hints = k.xprop(win, "WM_NORMAL_HINTS")
        assert "minimum size: 880 by 600" in hints, hints
        assert "maximum size" not in hints, hints
        assert "position" not in hints, hints
        props = k.xprop(win, "WM_CLASS", "WM_WINDOW_ROLE")
        assert '"Kestrun"' in props and 'WM_WINDOW_ROLE(STRING) = "main"' in props, props
        assert net_wm_icon(k, win) == png_rgba(ICON_PNG)

        # No zoom shortcuts, from the keyboard or with the wheel.
        k.key(win, "ctrl+plus", "ctrl+equal")
        harness.x_tool(k.env, "xdotool", "mousemove", "--window", str(win), "300", "300", "keydown", "ctrl",
                       "click", "4", "click", "4", "keyup", "ctrl", check=True)
        k.input_done(win)
        assert k.driver.execute_script("return [innerWidth, devicePixelRatio]") == [1080, 1]

        # Resizable, with no upper limit.
        harness.x_tool(k.env, "xdotool", "windowsize", str(win), "1500", "960", check=True)
        k.wait_for(lambda: k.driver.execute_script("return [innerWidth, innerHeight]") == [1500, 960],
                   what="the larger size")


FETCH = """
const done = arguments[arguments.length - 1];
fetch(arguments[0]).then(
  async (r) => done({ok: true, status: r.status, type: r.headers.get('content-type'), text: await r.text()}),
  (e) => done({ok: false, error: String(e)}));
"""


def test_page_files_are_served_and_nothing_else():
    expected = {
        "index.html": "text/html; charset=utf-8",
        "main.js": "text/javascript; charset=utf-8",
        "styles.css": "text/css; charset=utf-8",
    }
    with harness.display() as disp, harness.kestrun(disp) as k:
        for name, content_type in expected.items():
            got = k.driver.execute_async_script(FETCH, name)
            assert got["ok"] and got["status"] == 200, (name, got)
            assert got["type"] == content_type, (name, got["type"])
            with open(os.path.join(UI, name), encoding="utf-8") as f:
                assert got["text"] == f.read(), name
        for refused in ("other.txt", "ui/index.html", "kestrun://app/", "kestrun://elsewhere/index.html",
                        "kestrun://app/%2e%2e/CMakeLists.txt"):
            got = k.driver.execute_async_script(FETCH, refused)
            assert not got["ok"], (refused, got)


def test_navigation_away_from_the_page_is_refused():
    with harness.display() as disp, harness.kestrun(disp) as k:
        d = k.driver
        start = d.current_url
        assert start == "kestrun://app/index.html"
        d.execute_script("document.body.dataset.probe = 'still here'")
        d.execute_script("location.href = 'https://example.com/'")
        d.execute_script("""const a = document.createElement('a');
            a.href = 'file:///etc/hostname'; document.body.appendChild(a); a.click();""")
        assert d.execute_script("return window.open('https://example.com/')") is None
        # Nor is the page reloaded (a run in progress would vanish from the window).
        d.execute_script("location.reload()")
        # The window has decided on each navigation: one it allowed would
        # have started loading, and the page would no longer be the start.
        k.caught_up()
        assert d.current_url == start
        assert d.execute_script("return document.body.dataset.probe") == "still here"
        assert len(k.windows()) == 1


if __name__ == "__main__":
    harness.run_tests(globals())
