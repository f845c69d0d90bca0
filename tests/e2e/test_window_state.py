"""The window comes back as it was left: size, position, maximised state and
zoom, kept in a key file in the user's state folder."""
import configparser
import contextlib

import pytest
from Xlib import X, Xatom
from Xlib.display import Display

from constants import APP_ID, TIMEOUT
from x11 import wait_until


pytestmark = pytest.mark.home("keys.html")


def state_file(desktop):
    # XDG_STATE_HOME is not set in the test's desktop: the fallback folder.
    return desktop.home / ".local/state" / APP_ID / "window-state"


def saved(desktop) -> dict:
    """The saved [window] values, or {} while there is no readable file."""
    parser = configparser.ConfigParser()
    try:
        parser.read_string(state_file(desktop).read_text())
    except (OSError, configparser.Error):
        return {}
    return dict(parser["window"]) if parser.has_section("window") else {}


def wait_saved(desktop, **values) -> dict:
    want = {k: str(v) for k, v in values.items()}
    return wait_until(lambda: (s := saved(desktop)) and all(s.get(k) == v for k, v in want.items()) and s,
                      TIMEOUT, f"saved {want} (last {saved(desktop)})")


def start(launch, desktop, service, **kwargs):
    app = launch(**kwargs)
    window = desktop.screen.wait_for_window("Lumora", TIMEOUT)
    window.wait_viewable()
    service.wait_for(lambda recs: any(r.get("event") == "size" for r in recs), TIMEOUT, what="the page's size")
    return app, window


def page_width(service) -> int:
    return [r for r in service.records if r.get("event") == "size"][-1]["width"]


def test_size_position_and_zoom_come_back_after_a_quit(launch, desktop, service):
    app, window = start(launch, desktop, service)
    desktop.screen.xdotool("windowsize", str(window.id), "1000", "700")
    desktop.screen.xdotool("windowmove", str(window.id), "100", "50")
    # Saved shortly after the change, while the program runs.
    wait_saved(desktop, width=1000, height=700, x=100, y=50, maximized="false", zoom=100)

    # Quit at once after zooming: only the write at exit can have kept it.
    desktop.screen.xdotool("key", "ctrl+plus", "ctrl+q")
    assert app.wait(TIMEOUT) == 0
    assert saved(desktop)["zoom"] == "110"
    # Written by replacing the file: no temporary file stays behind.
    assert [p.name for p in state_file(desktop).parent.iterdir()] == ["window-state"]

    again, window = start(launch, desktop, service)
    g = window.geometry()
    assert (g.x, g.y, g.width, g.height) == (100, 50, 1000, 700)
    wait_until(lambda: abs(page_width(service) - round(1000 / 1.1)) <= 1, TIMEOUT,
               f"the page zoomed to 110 % (width {page_width(service)})")


def test_maximised_comes_back_with_its_old_size_underneath(wm, launch, desktop, service):
    maximised = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
    app, window = start(launch, desktop, service)
    # The user maximises it from the title bar.
    wm.set_state(window.id, *sorted(maximised))
    wait_saved(desktop, maximized="true", width=1280, height=800)
    window.request_close()  # no tray: the quit path
    assert app.wait(TIMEOUT) == 0

    again, window = start(launch, desktop, service)
    assert maximised <= wm.state_names(window.id)
    assert saved(desktop)["maximized"] == "true"


def test_a_saved_place_off_every_monitor_is_ignored(launch, desktop, service):
    path = state_file(desktop)
    path.parent.mkdir(parents=True)
    path.write_text("[window]\nwidth=1000\nheight=700\nx=5000\ny=-3000\nmaximized=false\nzoom=100\n")
    app, window = start(launch, desktop, service)
    width, height = desktop.screen.size
    g = window.geometry()
    assert (g.x, g.y, g.width, g.height) == ((width - 1000) // 2, (height - 700) // 2, 1000, 700)


@pytest.mark.parametrize("content", [
    b"\xff\xfe not a key file \x00",
    b"[window]\nwidth=-1280\nheight=800\n",
    b"[window]\nwidth=1280\nheight=800\nzoom=1000\n",
    None,  # a folder where the file should be: unreadable
    b"[window]\nwidth=s3cr3t\nheight=800\n",
    b"[window]\nwidth=1280\nheight=800\n#" + b"s3cr3t" * 20_000 + b"\n",  # over the 64 KiB bound
], ids=["garbage", "negative-size", "zoom-out-of-range", "unreadable", "no-number", "too-large"])
def test_a_damaged_state_file_is_ignored_with_one_debug_line(launch, desktop, service, content):
    path = state_file(desktop)
    path.parent.mkdir(parents=True)
    if content is None:
        path.mkdir()
    else:
        path.write_bytes(content)
    app, window = start(launch, desktop, service, env={"G_MESSAGES_DEBUG": "lumora"})
    width, height = desktop.screen.size
    g = window.geometry()
    assert (g.x, g.y, g.width, g.height) == ((width - 1280) // 2, (height - 800) // 2, 1280, 800)
    assert page_width(service) == 1280
    # GLib writes debug lines to standard output, which the quit path flushes.
    window.request_close()
    assert app.wait(TIMEOUT) == 0
    lines = [line for line in app.stdout().splitlines() if "window state" in line and "ignored" in line]
    assert len(lines) == 1, app.stdout()
    # What is wrong, never what the file holds.
    assert "s3cr3t" not in lines[0] and "\ufffd" not in lines[0], lines[0]


@contextlib.contextmanager
def work_area(desktop, area):
    """What a desktop with a panel announces: a window manager that supports
    _NET_WORKAREA, and the area that the panel leaves free."""
    if area is None:
        yield
        return
    display = Display(desktop.display)
    try:
        root = display.screen().root
        atom = display.intern_atom
        check = root.create_window(-1, -1, 1, 1, 0, X.CopyFromParent)
        for window in (root, check):
            window.change_property(atom("_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW, 32, [check.id])
        root.change_property(atom("_NET_SUPPORTED"), Xatom.ATOM, 32,
                             [atom("_NET_WORKAREA"), atom("_NET_CURRENT_DESKTOP")])
        root.change_property(atom("_NET_CURRENT_DESKTOP"), Xatom.CARDINAL, 32, [0])
        root.change_property(atom("_NET_WORKAREA"), Xatom.CARDINAL, 32, list(area))
        display.sync()
        yield
    finally:
        display.close()


# The first window leaves a fifth of the area free each way: desktops
# maximise a new window that covers most of it.
@pytest.mark.parametrize("area, expected", [
    pytest.param(None, (102, 0, 819, 600), marks=pytest.mark.screen("1024x600x24"), id="small-screen"),
    pytest.param((0, 32, 1280, 768), (128, 109, 1024, 614), marks=pytest.mark.screen("1280x800x24"),
                 id="screen-of-that-size-with-a-top-panel"),
])
def test_the_first_window_fits_the_work_area(launch, desktop, service, area, expected):
    with work_area(desktop, area):
        app, window = start(launch, desktop, service)
        g = window.geometry()
        assert (g.x, g.y, g.width, g.height) == expected
        x, y, width, height = expected
        wait_saved(desktop, width=width, height=height, x=x, y=y, maximized="false")
        assert page_width(service) == width
        window.request_close()
        assert app.wait(TIMEOUT) == 0
