"""The local start page, lumora-app://localhost, in the real window."""
import pytest

from bridge_support import Shot
from constants import BACKGROUND, ORANGE, ORIGIN, TIMEOUT, WHITE
from pages import loaded, nav_page
from x11 import wait_until


def wait_for_page(desktop, window):
    """The logo and the button: the two bands of rows that show orange."""
    window.wait_viewable()
    middle = window.geometry().width // 2

    def look():
        shot = Shot(desktop.screen, window, desktop.tmp / "start.ppm")
        bands = shot.row_runs(ORANGE, middle - 100, middle + 100)
        return len(bands) == 2 and (shot, bands)

    return wait_until(look, TIMEOUT, "the start page's logo and button")


@pytest.mark.parametrize("path", ["/", "/some/other/page?x=1#y"])
def test_start_page_renders_offline_and_its_button_goes_to_the_service(path, launch, service, desktop):
    service.home = nav_page(f"lumora-app://localhost{path}")
    app = launch()
    loaded(service)
    service.wait_for_record(TIMEOUT, event="navigating")
    window = desktop.screen.wait_for_window()
    shot, (logo, button) = wait_for_page(desktop, window)
    # The page needed nothing from the network (the service only heard the
    # reports the previous page had already sent).
    assert {(r.method, r.route) for r in service.requests} <= {
        ("GET", "/"), ("GET", "/nav.html"), ("GET", "/report.js"), ("POST", "/record")}
    middle = window.geometry().width // 2
    assert logo[1] == 72 and button[1] == 46, (logo, button)
    assert shot.pixel(5, 5) == BACKGROUND
    # White bars inside the logo; the heading and the grey line between logo and button.
    bars = shot.row_runs(WHITE, middle - 36, middle + 36)
    assert bars[0][0] > logo[0] and bars[0][0] + bars[0][1] <= logo[0] + logo[1], (bars, logo)
    texts = shot.row_runs(WHITE, middle - 200, middle + 200) + shot.row_runs((0xB3, 0xAD, 0xB9), 0, shot.width)
    assert [t for t in texts if logo[0] + logo[1] < t[0] < button[0]], texts
    print("screenshot:", desktop.screen.screenshot(desktop.tmp / "start.png", window))

    seen = len(service.requests)
    service.home = "blank.html"
    window.click(window.geometry().width // 2, button[0] + button[1] // 2)
    page = service.wait_for_record(TIMEOUT, event="loaded", page="blank")
    assert page["href"] == f"{ORIGIN}/"
    assert [r.path for r in service.requests[seen:]][0] == "/"
    assert desktop.launchers.commands() == []
    assert app.alive()
