"""The desktop's media controls: WebKit publishes the page's media session
as an MPRIS player under the program's name, and playerctl drives the page
through it, with the window shown or hidden."""
from __future__ import annotations

import pytest
from gi.repository import GLib

from constants import APP_ID, TIMEOUT
from media_fixtures import playerctl
from procs import family
from x11 import wait_until

MPRIS = "org.mpris.MediaPlayer2"


def players(bus) -> list[str]:
    names = bus.daemon("ListNames", None, "(as)")[0]
    return sorted(n for n in names if n.startswith(MPRIS + "."))


def root_properties(bus, name: str) -> dict:
    return bus.call(name, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "GetAll",
                    GLib.Variant("(s)", (MPRIS,)), "(a{sv})")[0]


def actions(service) -> list[tuple[str, str]]:
    return [(r["action"], r["title"]) for r in service.records if r.get("event") == "action"]


def wait_action(service, count: int) -> tuple[str, str]:
    service.wait_for(lambda recs: len(actions(service)) >= count, TIMEOUT, f"{count} media actions")
    return actions(service)[count - 1]


@pytest.mark.parametrize("window_state", ["shown", "hidden"])
def test_playerctl_drives_the_page_through_one_player_named_after_the_app(
        tray_host, launch, desktop, media, bus, window_state):
    app = launch()
    window = desktop.screen.wait_for_window("Lumora", TIMEOUT)
    media.wait_for_record(TIMEOUT, event="ready")
    geometry = window.geometry()
    window.click(geometry.width // 2, geometry.height // 2)
    started = media.wait_for(lambda recs: next((r for r in recs if r.get("event") in ("playing", "play-failed")),
                                               None), TIMEOUT, "the track to start")
    assert started["event"] == "playing", started
    if window_state == "hidden":
        window.request_close()
        window.wait_viewable(False)

    names = wait_until(lambda: players(bus), TIMEOUT, "an MPRIS player")
    assert len(names) == 1, names
    assert names[0].startswith(f"{MPRIS}.{APP_ID}"), names
    owner = bus.daemon("GetNameOwner", GLib.Variant("(s)", (names[0],)), "(s)")[0]
    # WebKit serves it from one of the program's helper processes.
    assert bus.daemon("GetConnectionUnixProcessID", GLib.Variant("(s)", (owner,)), "(u)")[0] in family(app.pid)
    assert root_properties(bus, names[0])["Identity"] == "Lumora"

    listed = playerctl(desktop, "-l").splitlines()
    assert listed == [names[0].removeprefix(MPRIS + ".")]
    wait_until(lambda: playerctl(desktop, "metadata", "--format", "{{title}}|{{artist}}")
               == "Luz de Neon|Banda Aurora", TIMEOUT, "the track in the player's metadata")
    wait_until(lambda: playerctl(desktop, "status") == "Playing", TIMEOUT, "status Playing")

    playerctl(desktop, "play-pause")
    assert wait_action(media, 1) == ("pause", "Luz de Neon")
    wait_until(lambda: playerctl(desktop, "status") == "Paused", TIMEOUT, "status Paused")

    playerctl(desktop, "next")
    assert wait_action(media, 2) == ("nexttrack", "Maré Alta")
    wait_until(lambda: playerctl(desktop, "metadata", "title") == "Maré Alta", TIMEOUT, "the next track")

    playerctl(desktop, "play-pause")
    assert wait_action(media, 3) == ("play", "Maré Alta")
    wait_until(lambda: playerctl(desktop, "status") == "Playing", TIMEOUT, "status Playing again")
    assert window.viewable() == (window_state == "shown")
