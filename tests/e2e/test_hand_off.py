"""One user activation hands at most one target to the desktop: a page
cannot turn one real click into a burst of launches."""
import pytest

from constants import TIMEOUT
from pages import loaded, still_there

AREA = (100, 100)
CONTROL_LINK = (100, 500)
CONTROL = "https://example.org/control"


@pytest.mark.parametrize("kind", ["anchors", "frames", "timers", "mail"])
def test_one_click_hands_over_one_target(kind, launch, service, desktop):
    service.home = f"burst.html?kind={kind}"
    app = launch()
    top = loaded(service)
    window = desktop.screen.wait_for_window()
    window.wait_viewable()

    window.click(*AREA)
    burst = service.wait_for_record(TIMEOUT, event="burst")
    service.wait_for_record(TIMEOUT, event="burst-done")
    # The click still hands over one of them (which one is WebKit's order).
    first = desktop.launchers.wait_for(lambda cmds: cmds, TIMEOUT, "the click's one launch")
    # A new click is a new activation: its link opens.
    window.click(*CONTROL_LINK)
    desktop.launchers.wait_for_url(CONTROL)

    commands = desktop.launchers.commands()
    assert len(commands) == 2, commands
    assert commands[0][0] == "xdg-open" and commands[0] == first[0]
    opened = commands[0][-1]
    assert opened in burst["urls"] or opened.startswith(("mailto:", "tel:")), opened
    assert commands[1] == ["xdg-open", CONTROL]
    still_there(service, top, len(service.records))
    assert app.alive()
