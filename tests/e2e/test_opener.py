"""Which desktop launcher receives a refused target, and how."""
import pytest

from constants import PORT, TIMEOUT
from pages import loaded, nav_page, still_there
from procs import zombie_children
from x11 import wait_until

URL = "https://example.org/opened?q=1&r=%C3%A9#part"
SENTINEL = "https://example.org/sentinel"


def click_links(desktop, count: int) -> None:
    """Clicks nav.html's links in turn: only a navigation the user started
    reaches a launcher."""
    window = desktop.screen.wait_for_window()
    window.wait_viewable()
    for i in range(count):
        window.click(100, 100 + 200 * i)


@pytest.mark.parametrize("expected", [
    pytest.param(["xdg-open", URL], id="all-four"),
    pytest.param(["gio", "open", URL], id="only-gio", marks=pytest.mark.launchers("gio")),
    pytest.param(["gnome-open", URL], id="only-gnome-open",
                 marks=pytest.mark.launchers("gnome-open")),
    pytest.param(["kde-open", "--", URL], id="only-kde-open",
                 marks=pytest.mark.launchers("kde-open")),
    pytest.param(["gio", "open", URL], id="all-but-xdg-open",
                 marks=pytest.mark.launchers("gio", "gnome-open", "kde-open")),
])
def test_first_installed_launcher_gets_the_url_detached(expected, launch, service, desktop):
    service.home = nav_page(link=URL)
    app = launch()
    page = loaded(service)
    click_links(desktop, 1)
    desktop.launchers.wait_for_url(URL)
    still_there(service, page, len(service.records))

    calls = desktop.launchers.calls()
    assert [[c["program"], *c["args"]] for c in calls] == [expected]
    # Started in a session of its own, by a process that is already gone.
    call = calls[0]
    assert call["sid"] == call["pid"]
    assert call["ppid"] != app.pid
    wait_until(lambda: not zombie_children(app.pid), TIMEOUT, "no zombie child of the program")


@pytest.mark.launchers()
def test_no_launcher_installed_leaves_the_program_working(launch, service, desktop):
    # The refused target opens nowhere; a later allowed navigation still works.
    service.home = nav_page(link=(URL, f"http://localhost:{PORT}/nav.html?role=after"))
    app = launch()
    page = loaded(service)
    click_links(desktop, 2)
    after = loaded(service, "after")
    still_there(service, after, len(service.records))
    assert page["token"] != after["token"]
    assert desktop.launchers.commands() == []
    assert app.alive()


@pytest.mark.parametrize("target, handed", [
    ("ssh://example.org/", False),
    ("myapp://open/thing", False),
    ("ftp://example.org/file", False),
    ("mailto:someone@example.org?subject=Oi", True),
    ("tel:+5511999990000", True),
    ("mailto://example.org/someone", True),
])
def test_only_web_mail_and_phone_targets_are_handed_over(target, handed, launch, service,
                                                         desktop):
    # The user clicks target, then a web URL; once the web URL has reached the
    # launcher, target's turn is long past.
    service.home = nav_page(link=(target, SENTINEL))
    app = launch()
    page = loaded(service)
    click_links(desktop, 2)
    desktop.launchers.wait_for_url(SENTINEL)
    still_there(service, page, len(service.records))

    expected = ([["xdg-open", target]] if handed else []) + [["xdg-open", SENTINEL]]
    # Each launcher logs once it runs, and on a busy machine the later one
    # may get there first; the order they were started in is their pids'.
    calls = desktop.launchers.wait_for(lambda _: len(desktop.launchers.calls()) >= len(expected) and
                                       desktop.launchers.calls(), TIMEOUT, "both launchers")
    assert [[c["program"], *c["args"]] for c in sorted(calls, key=lambda c: c["pid"])] == expected
    assert app.alive()
