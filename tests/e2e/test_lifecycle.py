"""How the program ends besides the tray's "Sair", and what it survives at
start: termination signals, a session bus that dies or never answers, an
unusable runtime folder, desktop database tools that hang. A normal run says
nothing at all."""
from __future__ import annotations

import json
import os
import signal
import socket
import stat
import urllib.parse
from pathlib import Path

import pytest

from constants import APP_ID, TIMEOUT
from procs import said_on_stderr
from x11 import wait_until

BUS_CLOSED = "lumora: the session bus closed; quitting"


def icon_folders(parent: Path) -> list[Path]:
    return sorted(parent.glob("lumora-tray-*"))


def wait_for_icon_folder(parent: Path, app) -> Path:
    """The tray icon's private folder, once the tray exists."""
    def found():
        assert app.alive(), f"the program ended: {app.returncode}\n{app.stderr()}"
        return icon_folders(parent)
    (folder,) = wait_until(found, TIMEOUT, f"a tray icon folder in {parent}")
    return folder


def playing_page() -> str:
    track = {"title": "Canção", "artist": "Banda", "duration": 200, "position": 3, "playing": True}
    return "presence.html?" + urllib.parse.urlencode({"calls": json.dumps([["presence", {"playing": track}]])})


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP], ids=lambda s: s.name)
def test_a_termination_signal_takes_the_quit_path(sig, launch, desktop, service, discord, bus):
    service.home = playing_page()
    app = launch()
    discord.wait_for_commands(1, TIMEOUT)
    folder = wait_for_icon_folder(desktop.runtime_dir, app)
    bus.wait_owner(app.pid)

    os.kill(app.pid, sig)
    assert app.wait(TIMEOUT) == 0, app.stderr()
    assert not folder.exists()
    discord.wait_for(lambda d: all(c.ended for c in d.connections), TIMEOUT, "the Discord connection to end")
    bus.wait_owner(None)


def test_losing_the_session_bus_quits_with_one_line(launch, desktop, service):
    app = launch()
    desktop.screen.wait_for_window("Lumora", TIMEOUT)
    folder = wait_for_icon_folder(desktop.runtime_dir, app)

    desktop.bus_proc.kill()
    assert app.wait(TIMEOUT) == 0, app.stderr()
    assert app.stderr().splitlines().count(BUS_CLOSED) == 1, app.stderr()
    assert not folder.exists()


class SilentBus(str):
    """The address of a socket that accepts connections and never answers,
    like a frozen bus daemon."""

    def wait_for_client(self, timeout: float = TIMEOUT) -> socket.socket:
        """The next connection made to it (kept open, unanswered)."""
        self.listener.settimeout(timeout)
        conn, _ = self.listener.accept()
        self.clients.append(conn)
        return conn


@pytest.fixture
def silent_bus(desktop):
    path = desktop.tmp / "silent-bus"
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(str(path))
    listener.listen(16)
    address = SilentBus(f"unix:path={path}")
    address.listener, address.clients = listener, []
    yield address
    for conn in address.clients:
        conn.close()
    listener.close()


def test_a_signal_during_start_up_takes_the_quit_path(launch, desktop, silent_bus):
    # The bus that does not answer holds start-up in its first step for
    # seconds: a signal then arrives long before the GUI loop runs.
    app = launch(env={"DBUS_SESSION_BUS_ADDRESS": silent_bus})
    silent_bus.wait_for_client()
    os.kill(app.pid, signal.SIGTERM)
    assert app.wait(TIMEOUT) == 0, app.stderr()


def test_a_signal_with_the_bus_daemon_stopped_quits_promptly(launch, desktop, service, bus):  # noqa: F811
    app = launch()
    wait_for_icon_folder(desktop.runtime_dir, app)
    bus.wait_owner(app.pid)
    desktop.bus_proc.send_signal(signal.SIGSTOP)
    try:
        os.kill(app.pid, signal.SIGTERM)
        # Well under the 25 s a bus call waits by default: each call at quit
        # has a bound of its own of about a second.
        assert app.wait(12) == 0, app.stderr()
    finally:
        desktop.bus_proc.send_signal(signal.SIGCONT)


@pytest.fixture
def stopped_bus(desktop):
    """The test's own bus daemon, stopped: it takes connections and answers nothing."""
    desktop.bus_proc.send_signal(signal.SIGSTOP)
    yield desktop.bus_address
    desktop.bus_proc.send_signal(signal.SIGCONT)


@pytest.mark.parametrize("frozen", ["silent_bus", "stopped_bus"])
def test_a_frozen_session_bus_still_gets_a_window(frozen, request, launch, desktop, service):
    address = request.getfixturevalue(frozen)
    app = launch(env={"DBUS_SESSION_BUS_ADDRESS": address, "G_MESSAGES_DEBUG": "lumora"})
    window = desktop.screen.wait_for_window("Lumora", TIMEOUT)
    window.wait_viewable(True)
    service.wait_for(lambda recs: any(r.route == "/" for r in service.requests), TIMEOUT, what="the start page")
    assert app.alive()
    # GLib writes debug lines to standard output.
    lines = [line for line in app.stdout().splitlines() if "did not answer" in line]
    assert len(lines) == 1, app.stdout()


@pytest.mark.parametrize("kind", ["a file", "a missing folder"])
def test_an_unusable_runtime_folder_puts_the_icon_under_the_cache_folder(kind, launch, desktop, service):
    runtime = desktop.tmp / "runtime"
    if kind == "a file":
        runtime.write_text("not a folder")
    # The bus address is given, so the program does not look for it there.
    app = launch(env={"XDG_RUNTIME_DIR": str(runtime)})
    desktop.screen.wait_for_window("Lumora", TIMEOUT)
    parent = desktop.cache_home / APP_ID
    folder = wait_for_icon_folder(parent, app)
    assert stat.S_IMODE(folder.stat().st_mode) == 0o700
    assert stat.S_IMODE(parent.stat().st_mode) == 0o700
    assert (folder / "lumora-tray.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"

    os.kill(app.pid, signal.SIGTERM)
    assert app.wait(TIMEOUT) == 0
    assert icon_folders(parent) == []


HANGING_TOOL = """#!/bin/sh
/bin/sleep 600 &
echo "$$ $!" > '{pids}.tmp' && /bin/mv '{pids}.tmp' '{pids}'
wait
"""


def ended(pid: int) -> bool:
    try:
        text = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return True
    return text[text.rindex(")") + 2] == "Z"


def test_a_hanging_database_tool_is_ended_at_quit(launch, desktop, service):
    pids = desktop.tmp / "tool.pids"
    tool = desktop.launchers.folder / "update-desktop-database"
    tool.write_text(HANGING_TOOL.format(pids=pids))
    tool.chmod(0o755)
    app = launch()
    wait_until(pids.exists, TIMEOUT, "the database tool to start")
    running = [int(p) for p in pids.read_text().split()]
    assert not any(ended(p) for p in running)

    os.kill(app.pid, signal.SIGTERM)
    assert app.wait(TIMEOUT) == 0
    wait_until(lambda: all(ended(p) for p in running), TIMEOUT, "the tool and its child to end")


def test_a_normal_run_writes_nothing_to_standard_error(launch, desktop, service):
    app = launch()
    window = desktop.screen.wait_for_window("Lumora", TIMEOUT)
    window.wait_viewable()
    service.wait_for_record(TIMEOUT, event="loaded", page="blank")
    window.request_close()  # no tray: the quit path
    assert app.wait(TIMEOUT) == 0
    assert said_on_stderr(app.stderr()) == [], app.stderr()
