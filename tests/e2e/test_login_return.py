"""The login return: the desktop starts the program with a lumora URL, the
new process hands it to the running one, and the main window goes to the
service's desktop-login page."""
from __future__ import annotations

import os
import subprocess

import pytest

from constants import TIMEOUT
from x11 import wait_until

# The window is hidden between links, which needs a tray to come back from.
pytestmark = pytest.mark.usefixtures("tray_host")

DESKTOP_LOGIN = "/auth/desktop"


def desktop_logins(service) -> list[str]:
    return [r.path for r in service.requests if r.route == DESKTOP_LOGIN]


def focused_window(screen) -> int:
    return int(screen.xdotool("getwindowfocus", "-f").strip())


class Running:
    """The first instance, its window hidden between links."""

    def __init__(self, launch, desktop, service, bus, *args, first_page: str = "/"):
        self.launch, self.desktop, self.service = launch, desktop, service
        self.app = launch(*args)
        self.window = desktop.screen.wait_for_window("Lumora", TIMEOUT)
        bus.wait_owner(self.app.pid)
        service.wait_for_request(lambda r: r.route == first_page, TIMEOUT, f"the first page {first_page}")

    def hand_over(self, link: str) -> None:
        """Hides the window, hands link over from a later launch, and waits
        until the window is back in front."""
        self.window.request_close()
        self.window.wait_viewable(False)
        later = self.launch(link)
        assert later.wait(TIMEOUT) == 0
        self.window.wait_viewable(True)
        wait_until(lambda: focused_window(self.desktop.screen) == self.window.id, TIMEOUT,
                   "focus on the window")
        assert self.app.alive()

    def wait_for_login(self, count: int, path: str) -> None:
        """Waits for the count-th desktop-login request and checks it is path."""
        self.service.wait_for_request(lambda r: len(desktop_logins(self.service)) >= count, TIMEOUT,
                                      f"desktop login {path}")
        assert desktop_logins(self.service)[count - 1] == path


@pytest.mark.home("login_start.html")
def test_open_login_then_the_return_link_finishes_the_login(launch, desktop, service, bus):
    running = Running(launch, desktop, service, bus)
    service.wait_for_record(TIMEOUT, event="loaded")
    running.window.wait_viewable()
    running.window.click(200, 100)
    started = service.wait_for_record(TIMEOUT, event="open_login")
    assert started["bridge"] and started["ok"], started
    desktop.launchers.wait_for_url(service.origin + "/auth/google?desktop=1")

    running.hand_over("lumora://auth?code=AbC123")
    running.wait_for_login(1, DESKTOP_LOGIN + "?code=AbC123")


def test_only_acceptable_codes_navigate_but_every_link_shows_the_window(launch, desktop, service, bus):
    running = Running(launch, desktop, service, bus)
    links = [
        ("lumora://auth?code=AbC123", "AbC123"),
        ("LUMORA://auth?code=Upper1", "Upper1"),
        ("lumora:?code=NoHost", "NoHost"),
        ("lumora://auth?&&state=s&code=first&code=second", "first"),
        ("lumora://auth?code=%41bc", "Abc"),
        ("lumora://auth/any/path?code=", ""),
        ("lumora://auth?code=" + "x" * 100, "x" * 100),
        ("lumora://auth?code=a+b", None),
        ("lumora://auth?code=a%2Bb", None),
        ("lumora://auth?code=a%20b", None),
        ("lumora://auth?code=a/b", None),
        ("lumora://auth?code=" + "x" * 101, None),
        ("lumora://auth", None),
        ("lumora://auth?state=only", None),
        ("https://lumora.example/?code=Other", None),
        ("not a link", None),
    ]
    expected = []
    for link, code in links:
        running.hand_over(link)
        if code is not None:
            expected.append(f"{DESKTOP_LOGIN}?code={code}")
            running.wait_for_login(len(expected), expected[-1])
    # The hand-offs are handled in order: once this one has navigated, a
    # refused link before it would have been seen.
    running.hand_over("lumora://auth?code=Last")
    running.wait_for_login(len(expected) + 1, f"{DESKTOP_LOGIN}?code=Last")
    assert desktop_logins(service) == expected + [f"{DESKTOP_LOGIN}?code=Last"]


def test_a_link_given_to_the_first_instance_finishes_the_login_once(launch, desktop, service, bus):
    # The user quit before the browser sent them back: the link starts the program.
    running = Running(launch, desktop, service, bus, "lumora://auth?code=Early", first_page=DESKTOP_LOGIN)
    running.wait_for_login(1, f"{DESKTOP_LOGIN}?code=Early")
    running.window.wait_viewable(True)
    running.hand_over("lumora://auth?code=Later")
    running.wait_for_login(2, f"{DESKTOP_LOGIN}?code=Later")
    assert desktop_logins(service) == [f"{DESKTOP_LOGIN}?code=Early", f"{DESKTOP_LOGIN}?code=Later"]


@pytest.mark.parametrize("args", [("lumora://auth?code=a+b",), ("lumora://auth",), ("https://x.example/?code=A",),
                                  ("lumora://auth?code=One", "lumora://auth?code=Two")])
def test_a_first_instance_link_that_carries_no_usable_code_starts_as_usual(launch, desktop, service, bus, args):
    running = Running(launch, desktop, service, bus, *args)
    running.hand_over("lumora://auth?code=Later")
    running.wait_for_login(1, f"{DESKTOP_LOGIN}?code=Later")
    assert desktop_logins(service) == [f"{DESKTOP_LOGIN}?code=Later"]


def test_the_desktop_opens_lumora_links_with_the_running_program(launch, desktop, service, bus, lumora_bin):
    running = Running(launch, desktop, service, bus)
    entry = desktop.data_home / "applications" / "lumora-handler.desktop"

    def registered():
        query = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/lumora"], env=desktop.env,
                               capture_output=True, text=True, timeout=TIMEOUT)
        return query.stdout.strip() == "lumora-handler.desktop"

    wait_until(registered, TIMEOUT, "the lumora handler registered", interval=0.2)
    assert entry.read_text() == (
        "[Desktop Entry]\nType=Application\nName=Lumora\n"
        f'Exec="{os.path.realpath(lumora_bin)}" %u\n'
        "Terminal=false\nStartupNotify=true\nMimeType=x-scheme-handler/lumora\nNoDisplay=true\n")

    # What a browser does with the returning link: ask the desktop to open it.
    running.window.request_close()
    running.window.wait_viewable(False)
    subprocess.run(["/usr/bin/python3", "-c",
                    "import sys; from gi.repository import Gio; "
                    "Gio.AppInfo.launch_default_for_uri(sys.argv[1], None)",
                    "lumora://auth?code=ViaDesktop"], env=desktop.env, check=True, timeout=TIMEOUT)
    running.wait_for_login(1, f"{DESKTOP_LOGIN}?code=ViaDesktop")
    running.window.wait_viewable(True)


def test_the_registration_never_holds_up_the_window(launch, desktop, service, bus):
    # A database update that hangs until the test lets it go.
    tools = desktop.tmp / "slow-tools"
    tools.mkdir()
    log, release = desktop.tmp / "tools.log", desktop.tmp / "release"
    for name, body in (("update-desktop-database", f'while [ ! -e "{release}" ]; do sleep 0.05; done'),
                       ("xdg-mime", "")):
        (tools / name).write_text(f'#!/bin/sh\n{body}\necho "{name} $*" >> "{log}"\n')
        (tools / name).chmod(0o755)
    desktop.env["PATH"] = f"{tools}:{desktop.env['PATH']}"

    running = Running(launch, desktop, service, bus)
    running.hand_over("lumora://auth?code=WhileBusy")
    running.wait_for_login(1, f"{DESKTOP_LOGIN}?code=WhileBusy")
    assert not log.exists()

    release.touch()
    applications = desktop.data_home / "applications"
    wait_until(lambda: log.exists() and log.read_text().count("\n") == 2, TIMEOUT, "both tools")
    assert log.read_text() == (f"update-desktop-database {applications}\n"
                               "xdg-mime default lumora-handler.desktop x-scheme-handler/lumora\n")


def test_a_failed_registration_leaves_the_program_running(launch, desktop, service, bus):
    blocker = desktop.tmp / "not-a-folder"
    blocker.write_text("the data folder cannot be made here")
    desktop.env["XDG_DATA_HOME"] = str(blocker)
    running = Running(launch, desktop, service, bus)
    running.hand_over("lumora://auth?code=StillWorks")
    running.wait_for_login(1, f"{DESKTOP_LOGIN}?code=StillWorks")
