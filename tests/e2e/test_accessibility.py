"""Screen readers, through the real accessibility bus: the program is
"Lumora" there, and the page in its window (our own page while the service
is down) is in its tree, with its heading and its button."""
from __future__ import annotations

import json
import subprocess
import sys

import pytest

from constants import TIMEOUT
from pages import nav_page
from procs import said_on_stderr
from x11 import wait_until

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# Our page for a service that cannot be reached: "Sem conexão" where the
# machine is offline (a network namespace of its own), else the other.
HEADINGS = ("O Lumora não respondeu", "Sem conexão")
# The role's name: AT-SPI 2.46 (Debian 12) says "push button", 2.56 (Debian 13) "button".
BUTTON = ("push button", "button")

# Run with the test's session bus: each application on the accessibility
# bus, and the roles, names and texts of its tree.
READER = r"""
import json, sys
import pyatspi

def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return ""

def walk(node, depth, out):
    if node is None or depth > 60:
        return
    out.append([node.getRoleName(), node.name or "", text_of(node)])
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1, out)

apps = []
for app in pyatspi.Registry.getDesktop(0):
    if app is None:
        continue
    nodes = []
    walk(app, 0, nodes)
    apps.append({"name": app.name, "pid": app.get_process_id(), "nodes": nodes})
json.dump(apps, sys.stdout)
"""


@pytest.fixture
def accessibility_bus(desktop):
    """The desktop's accessibility bus, as a session starts it, with the
    program's toolkit bridge allowed onto it."""
    launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=desktop.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    desktop.own(launcher)
    wait_until(lambda: "org.a11y.Bus" in bus_names(desktop), TIMEOUT, "the accessibility bus")
    desktop.env.pop("NO_AT_BRIDGE")
    return desktop


def bus_names(desktop) -> str:
    return subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                           "--object-path", "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"],
                          env=desktop.env, capture_output=True, text=True).stdout


def applications(desktop) -> list[dict]:
    done = subprocess.run([sys.executable, "-c", READER], env=desktop.env, capture_output=True, text=True,
                          timeout=TIMEOUT)
    return json.loads(done.stdout) if done.returncode == 0 else []


def test_a_screen_reader_hears_lumora_and_reads_our_page(accessibility_bus, launch, service):
    desktop = accessibility_bus
    service.home = nav_page()
    service.stop()
    app = launch()

    seen: list[dict] = []

    def ready():
        seen[:] = applications(desktop)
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
    print("on the accessibility bus:", [(a["name"], a["pid"]) for a in applications(desktop)])
    assert [a["name"] for a in ours] == ["Lumora"], [a["name"] for a in ours]
    # The window keeps its title; the app id stays the window manager's.
    assert ["frame", "Lumora", ""] in ours[0]["nodes"], ours[0]["nodes"][:5]
    assert said_on_stderr(app.stderr()) == []
