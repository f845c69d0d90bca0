"""The window's keys, pressed on the real display while a page that calls
preventDefault on every key has the focus."""
import pytest
from Xlib import X
from Xlib.display import Display

from constants import TIMEOUT
from x11 import wait_until

pytestmark = pytest.mark.home("keys.html")


def loads(service) -> list[dict]:
    return [r for r in service.records if r.get("event") == "loaded"]


def keys_seen(service) -> list[str]:
    """The keys the page saw besides the modifiers and the fixture's "a"."""
    return [r["key"] for r in service.records
            if r.get("event") == "key" and r["key"] not in ("a", "Control", "Shift")]


def width(service) -> int:
    return [r for r in service.records if r.get("event") == "size"][-1]["width"]


def no_autorepeat(display: str) -> None:
    """Once, on a loaded machine, the page saw a lone "-" from a Ctrl+minus
    press: the server's autorepeat can type a key again after xdotool has
    let go of Ctrl. No test here holds a key down, so repeat is off."""
    d = Display(display)
    d.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOff)
    d.sync()
    d.close()


@pytest.fixture
def keys_page(window, service, desktop):
    """The window, shown, with the page loaded and the keyboard focus in it."""
    no_autorepeat(desktop.display)
    service.wait_for_record(TIMEOUT, event="loaded", page="keys")
    window.wait_viewable()
    # A plain key reaches the page: the focus is in the web view.
    desktop.screen.xdotool("key", "--clearmodifiers", "a")
    service.wait_for_record(TIMEOUT, event="key", key="a")
    return window


def press(desktop, *keys: str) -> None:
    desktop.screen.xdotool("key", *keys)


def test_ctrl_q_quits_with_status_0_and_releases_the_name(keys_page, desktop, app, bus):
    bus.wait_owner(app.pid)
    press(desktop, "ctrl+q")
    assert app.wait(TIMEOUT) == 0
    bus.wait_owner(None)


@pytest.mark.parametrize("keys, bypass", [(("ctrl+r",), False), (("F5",), False), (("ctrl+shift+r",), True)])
def test_reload_keys_load_the_page_again(keys_page, desktop, service, keys, bypass):
    first = loads(service)[0]["token"]
    press(desktop, *keys)
    service.wait_for(lambda recs: len(loads(service)) >= 2, TIMEOUT, what="a second load")
    assert loads(service)[1]["token"] != first
    gets = [r for r in service.requests if r.route == "/" and r.method == "GET"]
    assert len(gets) == 2
    headers = {k.lower(): v for k, v in gets[1].headers.items()}
    no_cache = "no-cache" in headers.get("cache-control", "") or "no-cache" in headers.get("pragma", "")
    assert no_cache == bypass, headers
    # The page never saw the reload key.
    assert keys_seen(service) == [], [r for r in service.records if r.get("event") == "key"]


def test_zoom_keys_step_and_reset(keys_page, desktop, service):
    assert width(service) == 1280
    steps = [("ctrl+plus", 110), ("ctrl+equal", 125), ("ctrl+KP_Add", 150), ("ctrl+minus", 125),
             ("ctrl+KP_Subtract", 110), ("ctrl+0", 100)]
    for keys, percent in steps:
        press(desktop, keys)
        expected = round(1280 * 100 / percent)
        wait_until(lambda: abs(width(service) - expected) <= 1, TIMEOUT,
                   f"page width {expected} at {percent} % after {keys} (last {width(service)})")
    for _ in range(15):
        press(desktop, "ctrl+minus")
    wait_until(lambda: width(service) == 1280 * 2, TIMEOUT, "the 50 % floor")
    assert keys_seen(service) == [], [r for r in service.records if r.get("event") == "key"]


def test_ctrl_w_without_a_tray_quits(keys_page, desktop, app):
    press(desktop, "ctrl+w")
    assert app.wait(TIMEOUT) == 0


def test_ctrl_w_with_a_tray_hides_like_the_close_button(tray_host, keys_page, desktop, app):
    tray_host.wait_for_item(TIMEOUT)
    press(desktop, "ctrl+w")
    keys_page.wait_viewable(False, TIMEOUT)
    assert app.alive()


def test_f11_asks_for_full_screen_and_back(wm, keys_page, desktop, service):
    press(desktop, "F11")
    wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" in wm.state_names(keys_page.id), TIMEOUT, "full screen")
    press(desktop, "F11")
    wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" not in wm.state_names(keys_page.id), TIMEOUT, "back from full screen")
    assert [(a, s) for w, a, s in wm.requests if w == keys_page.id and s.endswith("FULLSCREEN")] == [
        ("add", "_NET_WM_STATE_FULLSCREEN"), ("remove", "_NET_WM_STATE_FULLSCREEN")]
    assert keys_seen(service) == [], [r for r in service.records if r.get("event") == "key"]
