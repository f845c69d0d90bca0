"""The web engine's session bus. Before WebKit 2.52 the engine puts a
player of its own on the session bus whenever media plays; the program
gives it a bus through a filter instead, on which it may talk to the
desktop portal and own no name. Here the session bus listens outside the
runtime folder, where nothing finds it by default: the program keeps its
own connection, the programs it starts get the real bus, and the page still
gets the desktop's font, style and screen reader (test_accessibility)."""
from __future__ import annotations

import pytest

from constants import TIMEOUT
from fakes.portal import DARK
from procs import said_on_stderr
from test_media_controls import PLAYER, call, players, start_playing, wait_status
from x11 import wait_until

pytestmark = pytest.mark.bus_elsewhere


def test_the_only_player_is_ours_and_the_engine_says_nothing(launch, desktop, media, bus):
    app, _ = start_playing(launch, desktop, media)
    wait_until(lambda: PLAYER in players(bus), TIMEOUT, "our player on the bus")
    wait_status(bus, "Playing")
    # A round trip through the page, well after the engine asked for a name.
    call(bus, "Pause")
    wait_status(bus, "Paused")
    assert players(bus) == [PLAYER]
    assert bus.owner_pid(PLAYER) == app.pid
    # Nothing about the bus: a web process that found none would say so.
    assert [line for line in said_on_stderr(app.stderr()) if "bus" in line.lower() or "portal" in line.lower()] == []


@pytest.mark.home("fonts.html")
def test_the_page_gets_the_desktops_font_and_style(settings_portal, launch, desktop, service):
    # GTK's own settings file: the font a desktop's settings daemon would hand it.
    settings = desktop.config_home / "gtk-3.0/settings.ini"
    settings.parent.mkdir(parents=True)
    settings.write_text("[Settings]\ngtk-font-name=DejaVu Serif 11\n")
    settings_portal(DARK, 2)
    app = launch()
    fonts = service.wait_for_record(TIMEOUT, event="fonts")
    assert (fonts["family"].strip('"'), fonts["dark"]) == ("DejaVu Serif", True), fonts
    assert said_on_stderr(app.stderr()) == []


@pytest.mark.home("bridge/links.html")
def test_a_program_started_for_a_link_gets_the_real_bus(launch, desktop, service):
    launch()
    window = desktop.screen.wait_for_window("Lumora", TIMEOUT)
    service.wait_for_record(TIMEOUT, event="loaded", page="links")
    window.wait_viewable()
    window.click(200, 40)  # the first link: a new window on another host
    call = desktop.launchers.wait_for(lambda _: desktop.launchers.calls(), TIMEOUT, "the link's launcher")[0]
    assert call["bus"] == desktop.bus_address, call
