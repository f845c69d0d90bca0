"""The desktop's accessibility bus, as a session starts it, and what a
screen reader reads there with pyatspi: each application with its tree."""
from __future__ import annotations

import json
import subprocess
import sys

from constants import TIMEOUT
from x11 import wait_until

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# Run with the session's environment: each application on the
# accessibility bus, and the roles, names and texts of its tree.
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

# The role's name: AT-SPI 2.46 (Debian 12) says "push button", 2.56 (Debian 13) "button".
BUTTON = ("push button", "button")


def bus_names(env: dict) -> str:
    return subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                           "--object-path", "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"],
                          env=env, capture_output=True, text=True).stdout


def start_accessibility_bus(env: dict) -> subprocess.Popen:
    """Starts the accessibility bus on env's session bus; the caller ends it."""
    launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until(lambda: "org.a11y.Bus" in bus_names(env), TIMEOUT, "the accessibility bus")
    return launcher


def applications(env: dict) -> list[dict]:
    """What a screen reader finds: [{"name", "pid", "nodes": [[role, name, text], ...]}]."""
    done = subprocess.run([sys.executable, "-c", READER], env=env, capture_output=True, text=True, timeout=TIMEOUT)
    return json.loads(done.stdout) if done.returncode == 0 else []
