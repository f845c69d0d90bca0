"""The window stays on the service: foreign targets are refused in place and
handed to the desktop's browser."""
import dataclasses

import pytest

from pages import SERVICE_PORT, loaded, loads_of, nav_page, still_there


@dataclasses.dataclass
class Case:
    id: str
    home: str
    url: str  # what the browser must receive
    frame: bool = False  # an embedded nav.html does the navigating
    click: bool = False  # a real click on the page's link starts the navigation


# Served by the test service too, so a navigation wrongly let through would
# load there and report role "moved".
FOREIGN_LOOPBACK = f"http://127.0.0.2:{SERVICE_PORT}/nav.html?role=moved"
IPV6_LOOPBACK = f"http://[::1]:{SERVICE_PORT}/nav.html?role=moved"

CASES = [
    Case("top-frame", nav_page("https://example.org/x?a=1#f"), "https://example.org/x?a=1#f"),
    Case("top-frame-reachable", nav_page(FOREIGN_LOOPBACK), FOREIGN_LOOPBACK),
    Case("ipv6-loopback", nav_page(IPV6_LOOPBACK), IPV6_LOOPBACK),
    Case("iframe-navigates-itself-reachable", nav_page(FOREIGN_LOOPBACK, within="frame"),
         FOREIGN_LOOPBACK, frame=True),
    Case("iframe-src-reachable", nav_page(FOREIGN_LOOPBACK, within="src"), FOREIGN_LOOPBACK),
    Case("link-click", nav_page(link="https://example.org/clicked"),
         "https://example.org/clicked", click=True),
]


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_foreign_navigation_stays_on_the_page_and_opens_in_the_browser(case, launch, service,
                                                                        desktop):
    service.home = case.home
    app = launch()
    top = loaded(service)
    frame = loaded(service, "frame") if case.frame else None
    if case.click:
        window = desktop.screen.wait_for_window()
        window.wait_viewable()
        window.click(100, 100)

    desktop.launchers.wait_for_url(case.url)
    mark = len(service.records)
    still_there(service, top, mark)
    if frame:
        still_there(service, frame, mark)

    assert desktop.launchers.commands() == [["xdg-open", case.url]]
    assert len(loads_of(service)) == 1
    assert not loads_of(service, "moved")
    assert not [r for r in service.requests if "role=moved" in r.path]
    assert app.alive()


@pytest.mark.home(nav_page(f"http://localhost:{SERVICE_PORT}/nav.html?role=localhost"))
def test_navigation_to_an_allowed_host_proceeds_and_opens_nothing(app, service, desktop):
    moved = loaded(service, "localhost")
    assert moved["href"] == f"http://localhost:{SERVICE_PORT}/nav.html?role=localhost"
    still_there(service, moved, len(service.records))
    assert desktop.launchers.commands() == []
