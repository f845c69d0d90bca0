"""Screen readers, through the real accessibility bus: the program is
"Lumora" there, and the page in its window (our own page while the service
is down) is in its tree, with its heading and its button."""
from __future__ import annotations

import json

import pytest

from accessibility_bus import BUTTON, applications, start_accessibility_bus
from constants import TIMEOUT
from pages import nav_page
from procs import said_on_stderr
from x11 import wait_until

# Our page for a service that cannot be reached: "Sem conexão" where the
# machine is offline (a network namespace of its own), else the other.
HEADINGS = ("O Lumora não respondeu", "Sem conexão")


@pytest.fixture
def accessibility_bus(desktop):
    """The desktop's accessibility bus, with the program's toolkit bridge
    allowed onto it."""
    desktop.own(start_accessibility_bus(desktop.env))
    desktop.env.pop("NO_AT_BRIDGE")
    return desktop


def test_a_screen_reader_hears_lumora_and_reads_our_page(accessibility_bus, launch, service):
    desktop = accessibility_bus
    service.home = nav_page()
    service.stop()
    app = launch()
    seen: list[dict] = []

    def ready():
        seen[:] = applications(desktop.env)
        ours = [a for a in seen if a["pid"] == app.pid]
        nodes = [tuple(n) for a in ours for n in a["nodes"]]
        heading = any(role == "heading" and name in HEADINGS for role, name, _ in nodes)
        button = any(role in BUTTON and name == "Tentar de novo" for role, name, _ in nodes)
        return heading and button and ours

    try:
        ours = wait_until(ready, TIMEOUT, "our page's heading and button on the accessibility bus")
    except TimeoutError:
        print("last seen:", json.dumps(seen, ensure_ascii=False)[:6000])
        raise
    print("on the accessibility bus:", [(a["name"], a["pid"]) for a in applications(desktop.env)])
    assert [a["name"] for a in ours] == ["Lumora"], [a["name"] for a in ours]
    # The window keeps its title; the app id stays the window manager's.
    assert ["frame", "Lumora", ""] in ours[0]["nodes"], ours[0]["nodes"][:5]
    assert said_on_stderr(app.stderr()) == []
