"""The main window: how it appears and what closing it does."""
import pytest

from pages import loaded, loads_of, nav_page, still_there
from x11 import wait_until

TIMEOUT = 30
BACKGROUND = (0x0D, 0x0B, 0x10)


def test_window_appears_titled_lumora_at_1280_by_800_centred(window, desktop, service):
    assert window.title() == "Lumora"
    window.wait_viewable()
    g = window.geometry()
    assert (g.width, g.height) == (1280, 800)
    width, height = desktop.screen.size
    assert (g.x, g.y) == ((width - 1280) // 2, (height - 800) // 2)
    assert window.min_size() == (380, 600)
    first = service.wait_for_request(lambda r: r.method == "GET", TIMEOUT)
    assert first.path == "/"


@pytest.mark.home("blank.html")
def test_page_without_background_shows_the_window_colour(window, service):
    service.wait_for_record(TIMEOUT, event="loaded", page="blank")
    window.wait_viewable()
    # The first frames may still be the empty view; wait for the painted page.
    wait_until(lambda: window.pixel(640, 400) == BACKGROUND, TIMEOUT,
               f"background {BACKGROUND} (last seen {window.pixel(640, 400)})")


@pytest.mark.home(nav_page())
def test_close_request_hides_window_and_the_page_lives_on(app, window, service):
    page = loaded(service)
    window.wait_viewable()
    assert window.supports_delete()

    window.request_close()
    window.wait_viewable(False, TIMEOUT)

    # The same document keeps running behind the hidden window (hidden pages
    # tick about once a second).
    still_there(service, page, after=len(service.records))
    assert app.alive()
    assert window.exists()
    assert len(loads_of(service)) == 1


@pytest.mark.home("engine.html")
def test_page_keeps_webgl_and_3d_transforms_with_the_lighter_engine_settings(window, service):
    seen = service.wait_for_record(TIMEOUT, event="engine")
    assert {k: seen[k] for k in ("webgl", "webgl2", "canvas", "transform3d")} == {
        "webgl": True, "webgl2": True, "canvas": True, "transform3d": True}
