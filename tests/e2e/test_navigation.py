"""The window stays on the service: foreign targets are refused in place, and
handed to the desktop's browser only when the user started the navigation."""
import dataclasses
import urllib.parse

import pytest

from fakes.service import Response
from constants import PORT
from pages import loaded, loads_of, nav_page, still_there


# Served by the test service too, so a navigation wrongly let through would
# load there and report role "moved".
FOREIGN_LOOPBACK = f"http://127.0.0.2:{PORT}/nav.html?role=moved"
IPV6_LOOPBACK = f"http://[::1]:{PORT}/nav.html?role=moved"
# A link in the top document, clicked last: once the browser has it, every
# navigation the page started before has been decided.
CONTROL = "https://example.org/control"
TOP_LINK = (100, 100)
FRAME_LINK = (100, 500)


def out(target: str) -> str:
    """A same-origin address that answers with a redirect to target."""
    return "/out?" + urllib.parse.urlencode({"to": target})


def redirect_out(request):
    return Response(302, "", "text/plain", {"Location": request.query["to"][0]})


@dataclasses.dataclass
class Case:
    id: str
    home: str
    opened: tuple[str, ...]  # what the browser receives, in order
    clicks: tuple[tuple[int, int], ...] = ()  # real clicks, in window coordinates
    frame: bool = False  # an embedded nav.html takes part and must stay


CASES = [
    Case("link-click", nav_page(link="https://example.org/clicked"),
         ("https://example.org/clicked",), clicks=(TOP_LINK,)),
    Case("link-click-reachable", nav_page(link=FOREIGN_LOOPBACK), (FOREIGN_LOOPBACK,), clicks=(TOP_LINK,)),
    Case("link-click-ipv6-loopback", nav_page(link=IPV6_LOOPBACK), (IPV6_LOOPBACK,), clicks=(TOP_LINK,)),
    Case("link-click-in-iframe", nav_page(frame_link=FOREIGN_LOOPBACK), (FOREIGN_LOOPBACK,),
         clicks=(FRAME_LINK,), frame=True),
    Case("mailto-click", nav_page(link="mailto:someone@example.org"), ("mailto:someone@example.org",),
         clicks=(TOP_LINK,)),
    # Without a click nothing opens, whichever frame navigates and however often.
    Case("iframe-src-changes",
         nav_page(*[f"https://example.org/ad{i}" for i in range(8)], "mailto:x@example.org",
                  within="src", gap_ms=50, link=CONTROL),
         (CONTROL,), clicks=(TOP_LINK,)),
    Case("iframe-navigates-itself", nav_page(FOREIGN_LOOPBACK, "https://example.org/ad", "tel:+5511999990000",
                                             within="frame", gap_ms=50, link=CONTROL),
         (CONTROL,), clicks=(TOP_LINK,), frame=True),
    # WebKit cannot tell the top frame from an iframe here: the same rule holds.
    Case("top-frame-script", nav_page("https://example.org/x?a=1#f", FOREIGN_LOOPBACK, gap_ms=50, link=CONTROL),
         (CONTROL,), clicks=(TOP_LINK,)),
    # A redirect carries the gesture of the navigation it redirects, and no other.
    Case("script-to-a-redirect-out",
         nav_page(*[out(u) for u in ("https://example.org/escaped", "mailto:x@example.org?attach=/etc/passwd",
                                     "tel:+5511999990000")], gap_ms=50, link=CONTROL),
         (CONTROL,), clicks=(TOP_LINK,)),
    Case("frame-to-a-redirect-out", nav_page(out("https://example.org/escaped"), within="frame", gap_ms=50,
                                             link=CONTROL),
         (CONTROL,), clicks=(TOP_LINK,), frame=True),
    Case("click-on-a-redirect-out", nav_page(link=out("https://example.org/clicked")),
         ("https://example.org/clicked",), clicks=(TOP_LINK,)),
    Case("click-on-a-redirect-to-mail", nav_page(link=out("mailto:x@example.org")),
         ("mailto:x@example.org",), clicks=(TOP_LINK,)),
]


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_foreign_navigation_stays_on_the_page_and_opens_only_on_a_click(case, launch, service, desktop):
    service.home = case.home
    service.route("/out", redirect_out)
    app = launch()
    top = loaded(service)
    frame = loaded(service, "frame") if case.frame else None
    if "go=" in case.home:
        service.wait_for_record(event="went")
    window = desktop.screen.wait_for_window()
    window.wait_viewable()
    for x, y in case.clicks:
        window.click(x, y)

    desktop.launchers.wait_for_url(case.opened[-1])
    mark = len(service.records)
    still_there(service, top, mark)
    if frame:
        still_there(service, frame, mark)

    assert desktop.launchers.commands() == [["xdg-open", url] for url in case.opened]
    assert len(loads_of(service)) == 1
    assert not loads_of(service, "moved")
    assert not [r for r in service.requests if "role=moved" in r.path]
    assert app.alive()


def test_navigation_to_an_allowed_host_proceeds_and_opens_nothing(launch, service, desktop):
    service.home = nav_page(f"http://localhost:{PORT}/nav.html?role=localhost")
    launch()
    moved = loaded(service, "localhost")
    assert moved["href"] == f"http://localhost:{PORT}/nav.html?role=localhost"
    still_there(service, moved, len(service.records))
    assert desktop.launchers.commands() == []
