"""Full screen from the page shows how to leave it, as browsers do."""
from constants import TIMEOUT
from pages import loaded
from x11 import wait_until

GREEN = (0x00, 0xCC, 0x00)  # fullscreen.html's background
NOTICE_BAND = 120  # the notice shows at the top middle, within this many pixels


def notice_shown(window) -> bool:
    """Whether something covers the page at the top middle of the window."""
    g = window.geometry()
    return any(p != GREEN for p in window.column(g.width // 2)[:NOTICE_BAND])


def changes(service) -> list[bool]:
    return [r["full"] for r in service.records if r.get("event") == "fullscreen"]


def start(launch, service, desktop, home: str):
    service.home = home
    launch()
    loaded(service)
    window = desktop.screen.wait_for_window()
    window.wait_viewable()
    wait_until(lambda: window.pixel(20, 300) == GREEN, TIMEOUT, "the page painted")
    return window


def test_full_screen_from_a_click_says_how_to_leave_it_and_esc_leaves(launch, service, desktop):
    window = start(launch, service, desktop, "fullscreen.html")
    assert not notice_shown(window)
    window.click(600, 300)
    wait_until(lambda: changes(service) == [True], TIMEOUT, "full screen")
    wait_until(lambda: notice_shown(window), TIMEOUT, "the notice")
    # It goes by itself after a few seconds; the page stays in full screen.
    wait_until(lambda: not notice_shown(window), TIMEOUT, "the notice gone")
    assert changes(service) == [True]
    desktop.screen.xdotool("key", "Escape")
    wait_until(lambda: changes(service) == [True, False], TIMEOUT, "full screen left")
    # A second time, a second notice.
    window.click(600, 300)
    wait_until(lambda: changes(service) == [True, False, True], TIMEOUT, "full screen again")
    wait_until(lambda: notice_shown(window), TIMEOUT, "the notice again")
    # Leaving hides it at once.
    desktop.screen.xdotool("key", "Escape")
    wait_until(lambda: changes(service)[-1] is False and not notice_shown(window), TIMEOUT, "the notice gone on Esc")


def test_a_page_alone_cannot_enter_full_screen(launch, service, desktop):
    window = start(launch, service, desktop, "fullscreen.html?alone=1")
    service.wait_for_record(TIMEOUT, event="refused")
    assert changes(service) == []
    assert not notice_shown(window)
