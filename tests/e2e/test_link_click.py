"""Links that ask for a new window: a real click opens a web, mail or phone
link once in the desktop's default program, the service's own pages load
in the window, and a page alone opens nothing."""
import pytest

from constants import TIMEOUT


def row(i: int) -> tuple[int, int]:
    """The middle of link row i of site/bridge/links.html."""
    return (200, 80 * i + 40)


BLANK_HTTPS, BLANK_FTP, PLAIN_HTTPS, BLANK_MAILTO, BLANK_TEL, BLANK_SERVICE, BLANK_FILE = (row(i) for i in range(7))
NEW_WINDOW = "https://example.org/new-window"
SAME_WINDOW = "https://example.org/same-window"


def page(service, name: str = "links") -> dict:
    return service.wait_for_record(TIMEOUT, event="loaded", page=name)


def still_on_page(service, loaded: dict, after: int) -> None:
    alive = service.wait_for(lambda recs: next((r for r in recs[after:] if r.get("event") == "alive"
                                                and r["token"] == loaded["token"]), None), TIMEOUT)
    assert alive["href"] == loaded["href"]


def only_window(desktop) -> None:
    assert [w.title() for w in desktop.screen.top_levels() if w.viewable()] == ["Lumora"]


@pytest.mark.home("bridge/links.html")
def test_a_real_click_opens_a_new_window_link_once_in_the_default_program(app, window, service, desktop):
    loaded = page(service)
    window.wait_viewable()
    # (click, modifiers, button, what the launcher log holds afterwards).
    # A click that opens nothing is followed by one that does, which proves
    # the first was decided: the program decides in order.
    steps = [
        (BLANK_HTTPS, (), 1, [NEW_WINDOW]),
        (BLANK_FTP, (), 1, None),
        (PLAIN_HTTPS, ("ctrl",), 1, [NEW_WINDOW, SAME_WINDOW]),
        (PLAIN_HTTPS, ("shift",), 1, [NEW_WINDOW, SAME_WINDOW, SAME_WINDOW]),
        (BLANK_HTTPS, (), 2, None),  # the middle button
        (BLANK_FILE, (), 1, None),
        (BLANK_MAILTO, (), 1, [NEW_WINDOW, SAME_WINDOW, SAME_WINDOW, "mailto:someone@example.org"]),
        (BLANK_TEL, (), 1, [NEW_WINDOW, SAME_WINDOW, SAME_WINDOW, "mailto:someone@example.org",
                            "tel:+5511999990000"]),
    ]
    for where, modifiers, button, opened in steps:
        window.click(*where, button=button, modifiers=modifiers)
        if opened is None:
            continue
        desktop.launchers.wait_for(lambda cmds: len(cmds) >= len(opened), TIMEOUT, f"{len(opened)} launches")
        assert desktop.launchers.commands() == [["xdg-open", u] for u in opened]

    still_on_page(service, loaded, len(service.records))
    assert not [r for r in service.records if r.get("event") == "rejection"]
    assert len(desktop.launchers.commands()) == 5
    only_window(desktop)


@pytest.mark.home("bridge/links.html")
def test_a_new_window_link_to_the_service_loads_in_the_window(app, window, service, desktop):
    page(service)
    window.wait_viewable()
    window.click(*BLANK_SERVICE)
    moved = page(service, "moved")
    assert moved["href"] == f"{service.origin}/bridge/links.html?page=moved"
    still_on_page(service, moved, len(service.records))
    assert desktop.launchers.commands() == []
    only_window(desktop)


@pytest.mark.home("bridge/links.html?scripted=1")
def test_a_page_alone_opens_no_new_window_target(app, window, service, desktop):
    loaded = page(service)
    window.wait_viewable()
    assert service.wait_for_record(TIMEOUT, event="scripted")["opened"] is False
    # A real click afterwards opens its own link, and only that.
    window.click(*BLANK_TEL)
    desktop.launchers.wait_for_url("tel:+5511999990000")
    still_on_page(service, loaded, len(service.records))
    assert desktop.launchers.commands() == [["xdg-open", "tel:+5511999990000"]]
    only_window(desktop)
