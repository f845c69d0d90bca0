"""What a page may raise by itself: the login dialog of HTTP authentication
(only the service origin may ask) and the print dialog (only from a user's
activation)."""
import urllib.parse

from constants import PORT, TIMEOUT
from fakes.service import Response
from pages import loaded, still_there
from x11 import wait_until

REALM = "Digite a senha do seu banco"
PRINT_REFUSED = "print dialog refused"


def protected(request):
    return Response(401, "<!doctype html><title>401</title>", headers={"WWW-Authenticate": f'Basic realm="{REALM}"'})


def dialogs_page(**query) -> str:
    return "dialogs.html?" + urllib.parse.urlencode(query)


def other_windows(desktop) -> list:
    return [w for w in desktop.screen.top_levels() if w.viewable() and w.title() != "Lumora"]


def green(rgb) -> bool:
    r, g, b = rgb
    return g > 150 and r < 60 and b < 60


def middle(desktop, window) -> tuple[int, int, int]:
    """The colour at the middle of the window, where WebKit shows its login dialog."""
    g = window.geometry()
    return desktop.screen.pixel(g.x + g.width // 2, g.y + g.height // 2)


def test_another_origin_cannot_ask_for_credentials(launch, service, desktop):
    service.route("/secret", protected)
    service.home = dialogs_page(frame=f"http://localhost:{PORT}/secret")
    launch()
    window = desktop.screen.wait_for_window()
    window.wait_viewable()
    top = loaded(service)
    # Refused at once: the frame shows the server's 401 page, no dialog.
    service.wait_for_record(TIMEOUT, event="frame-loaded")
    still_there(service, top, len(service.records))
    assert green(middle(desktop, window))
    assert other_windows(desktop) == []


def test_the_service_origin_may_ask(launch, service, desktop):
    service.route("/secret", protected)
    service.home = dialogs_page(frame="/secret")
    launch()
    window = desktop.screen.wait_for_window()
    window.wait_viewable()
    loaded(service)
    service.wait_for_request(lambda r: r.route == "/secret", TIMEOUT)
    # WebKit's login dialog covers the middle of the page, and the frame waits for it.
    wait_until(lambda: not green(middle(desktop, window)), TIMEOUT, "the login dialog")
    assert not [r for r in service.records if r.get("event") == "frame-loaded"]


def test_a_click_that_prints_shows_the_print_dialog(launch, service, desktop):
    service.home = "print.html"
    launch()
    loaded(service)
    window = desktop.screen.wait_for_window()
    window.wait_viewable()
    window.click(600, 300)
    service.wait_for_record(TIMEOUT, event="click")
    wait_until(lambda: [w for w in other_windows(desktop) if w.title() == "Print"], TIMEOUT, "the print dialog")


def test_a_page_alone_cannot_print_nor_print_in_a_loop(launch, service, desktop):
    service.home = "print.html?loop=1"
    app = launch(env={"G_MESSAGES_DEBUG": "lumora"})
    top = loaded(service)
    desktop.screen.wait_for_window().wait_viewable()
    # Each call returns at once, or the first one raises the dialog.
    wait_until(lambda: len([r for r in service.records if r.get("event") == "printed"]) >= 5
               or other_windows(desktop), TIMEOUT, "five calls to print")
    assert other_windows(desktop) == []
    assert app.stdout().count(PRINT_REFUSED) >= 5
    still_there(service, top, len(service.records))
