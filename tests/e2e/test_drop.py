"""Something dropped on the window never takes it away from the service; the
page may still take the drop itself. Real drags from another program's
window (fakes/drag_source.py)."""
import dataclasses

import pytest

from constants import PORT, TIMEOUT
from fakes.service import Response
from pages import loaded, loads_of, still_there
from x11 import wait_until

REFUSED = "a drop would load"
GREEN = (0x33, 0x66, 0x33)  # drop.html's background


def reports_its_load(service) -> str:
    return (f'<!doctype html><script src="{service.origin}/report.js"></script>'
            '<script>report({event: "loaded", role: "dropped", href: location.href})</script>')


@dataclasses.dataclass
class Item:
    id: str
    make: object  # (desktop, service) -> the URI the drag offers


def a_file(desktop, service) -> str:
    page = desktop.tmp / "dropped.html"
    page.write_text(reports_its_load(service))
    return page.as_uri()


def a_link(desktop, service) -> str:
    # A host the window may show: only the drop guard keeps it out.
    service.route("/dropped", lambda request: Response(200, reports_its_load(service)))
    return f"http://localhost:{PORT}/dropped"


ITEMS = [Item("file", a_file), Item("link", a_link)]


def drags_seen(service) -> int:
    return len([r for r in service.records if r.get("event") == "dragover"])


def start(item, take, drag_source, launch, service, desktop):
    uri = item.make(desktop, service)
    source = drag_source(uri)
    service.home = "drop.html?take=1" if take else "drop.html"
    app = launch(env={"G_MESSAGES_DEBUG": "lumora"})
    top = loaded(service)
    window = desktop.screen.wait_for_window()
    window.wait_viewable()
    return source, app, top, uri, window


def drop(source, window, service) -> None:
    before = drags_seen(service)
    source.drop_on(window, 600, 400, lambda: drags_seen(service) > before)


@pytest.mark.parametrize("item", ITEMS, ids=lambda i: i.id)
def test_a_drop_the_page_ignores_loads_nothing(item, drag_source, launch, service, desktop):
    source, app, top, _, window = start(item, False, drag_source, launch, service, desktop)

    def tried():
        """The program refused the drop's load, or the window shows something else."""
        return REFUSED in app.stdout() or loads_of(service, "dropped") or window.pixel(600, 300) != GREEN
    drop(source, window, service)
    # Measured here: for about half the drops of a file (none of a link's)
    # WebKit starts no load at all (nor takes another drag after it); a load
    # it does start is decided within milliseconds.
    # So a file's drop may leave nothing to refuse: the window must stay all
    # the same, and the link's drop always shows the refusal.
    try:
        wait_until(tried, 5, "the drop's load decided")
    except TimeoutError:
        assert item.id == "file", "WebKit started no load for a dropped link"
    assert not loads_of(service, "dropped")
    assert window.pixel(600, 300) == GREEN
    still_there(service, top, len(service.records))
    assert len(loads_of(service)) == 1


@pytest.mark.parametrize("item", ITEMS, ids=lambda i: i.id)
def test_the_page_may_take_a_drop_itself(item, drag_source, launch, service, desktop):
    source, app, top, uri, window = start(item, True, drag_source, launch, service, desktop)
    drop(source, window, service)
    dropped = service.wait_for_record(TIMEOUT, event="drop")
    assert "text/uri-list" in dropped["types"]
    if item.id == "link":
        # WebKit shows a page the address of a link, never a file's path.
        assert dropped["uris"].split() == [uri]
    still_there(service, top, len(service.records))
    assert not loads_of(service, "dropped")
    assert REFUSED not in app.stdout()
