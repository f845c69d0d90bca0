"""The desktop's media controls: the program's own MPRIS player,
org.mpris.MediaPlayer2.lumora, shows the page's Media Session and calls the
page's action handlers; WebKit's inert player of the same page is handed
blank metadata; Raise and Quit work from a hidden window; the player
outlives seeks, loops, reloads and a lost web process."""
from __future__ import annotations

import os
import signal
import subprocess
import threading
import time
from pathlib import Path
from urllib.parse import unquote, urlsplit

import pytest
from gi.repository import GLib

from constants import APP_ID, ROOT, TIMEOUT, WEBKIT
from single_instance_bus import Bus
from x11 import wait_until

MPRIS = "org.mpris.MediaPlayer2"
PLAYER = MPRIS + ".lumora"
PATH = "/org/mpris/MediaPlayer2"
COVER = ROOT / "icons/128x128.png"


def playerctl(desktop, *args: str) -> str:
    out = subprocess.run(["playerctl", "--player=lumora", *args], env=desktop.env, capture_output=True, text=True,
                         timeout=TIMEOUT)
    return out.stdout.strip() if out.returncode == 0 else ""


def players(bus) -> list[str]:
    names = bus.daemon("ListNames", None, "(as)")[0]
    return sorted(n for n in names if n.startswith(MPRIS + "."))


def properties(bus, interface: str, name: str = PLAYER) -> dict:
    return bus.call(name, PATH, "org.freedesktop.DBus.Properties", "GetAll",
                    GLib.Variant("(s)", (interface,)), "(a{sv})")[0]


def webkit_titles(bus) -> list[str]:
    """The titles of WebKit's own players of the page. WebKitGTK 2.52 and
    later publish none while the title is empty, which is what the
    program's script hands it; 2.50 would publish one whenever media plays,
    and the program gives it a bus on which it cannot."""
    others = [n for n in players(bus) if n != PLAYER]
    assert all(n.startswith(f"{MPRIS}.{APP_ID}.Sandboxed.instance-") for n in others), others
    return [properties(bus, MPRIS + ".Player", n)["Metadata"].get("xesam:title", "") for n in others]


def player(bus) -> dict:
    return properties(bus, MPRIS + ".Player")


def call(bus, method: str, args: GLib.Variant | None = None, interface: str = MPRIS + ".Player"):
    return bus.call(PLAYER, PATH, interface, method, args)


def actions(service) -> list[dict]:
    return [r for r in service.records if r.get("event") == "action"]


def wait_action(service, count: int) -> dict:
    service.wait_for(lambda recs: len(actions(service)) >= count, TIMEOUT, f"{count} media actions")
    return actions(service)[count - 1]


def count(service, event: str) -> int:
    return sum(1 for r in service.records if r.get("event") == event)


def start_playing(launch, desktop, media, **kwargs):
    app = launch(**kwargs)
    window = desktop.screen.wait_for_window("Lumora", TIMEOUT)
    media.wait_for_record(TIMEOUT, event="ready")
    geometry = window.geometry()
    window.click(geometry.width // 2, geometry.height // 2)
    started = media.wait_for(lambda recs: next((r for r in recs if r.get("event") in ("playing", "play-failed")),
                                               None), TIMEOUT, "the track to start")
    assert started["event"] == "playing", started
    return app, window


def wait_status(bus, status: str) -> None:
    wait_until(lambda: player(bus)["PlaybackStatus"] == status, TIMEOUT, f"status {status}")


class OwnerWatch:
    """Every change of owner of the player's name, from now on."""

    def __init__(self, address: str):
        self.changes: list[tuple[str, str]] = []
        self._lock = threading.Lock()
        self._bus = Bus(address)
        self._bus.conn.add_filter(self._filter)
        self._bus.daemon("AddMatch", GLib.Variant(
            "(s)", (f"type='signal',member='NameOwnerChanged',arg0='{PLAYER}'",)))

    def _filter(self, _conn, message, incoming):
        if incoming and message.get_member() == "NameOwnerChanged":
            _, old, new = message.get_body().unpack()
            with self._lock:
                self.changes.append((old, new))
        return message

    def close(self) -> None:
        self._bus.close()


@pytest.mark.parametrize("window_state", ["shown", "hidden"])
def test_one_player_of_our_own_shows_the_page_and_calls_its_handlers(
        tray_host, launch, desktop, media, bus, window_state):
    app, window = start_playing(launch, desktop, media)
    if window_state == "hidden":
        window.request_close()
        window.wait_viewable(False)

    wait_until(lambda: PLAYER in players(bus), TIMEOUT, "our player on the bus")
    wait_status(bus, "Playing")
    # The page still reads its own metadata back, while WebKit is handed blank metadata.
    ready = next(r for r in media.records if r.get("event") == "ready")
    assert ready["metadata"] == "Luz de Neon" and ready["own"], ready
    assert players(bus) == [PLAYER]  # the engine shows none of its own
    assert bus.owner_pid(PLAYER) == app.pid
    assert "lumora" in playerctl(desktop, "-l").splitlines()

    root = properties(bus, MPRIS)
    assert root == {"CanQuit": True, "CanRaise": True, "HasTrackList": False, "Identity": "Lumora",
                    "DesktopEntry": APP_ID, "SupportedUriSchemes": [], "SupportedMimeTypes": []}
    props = player(bus)
    assert {k: props[k] for k in ("Rate", "MinimumRate", "MaximumRate", "CanGoNext", "CanGoPrevious", "CanPlay",
                                  "CanPause", "CanSeek", "CanControl")} == {
        "Rate": 1.0, "MinimumRate": 1.0, "MaximumRate": 1.0, "CanGoNext": True, "CanGoPrevious": True,
        "CanPlay": True, "CanPause": True, "CanSeek": True, "CanControl": True}
    meta = wait_until(lambda: (m := player(bus)["Metadata"]).get("mpris:artUrl") and m, TIMEOUT, "the cover")
    assert meta["xesam:title"] == "Luz de Neon"
    assert meta["xesam:artist"] == ["Banda Aurora"]
    assert meta["xesam:album"] == "Demo"
    assert meta["mpris:length"] == 184_000_000
    assert meta["mpris:trackid"].startswith("/app/lumora/track/")
    cover = Path(unquote(urlsplit(meta["mpris:artUrl"]).path))
    assert meta["mpris:artUrl"].startswith("file:///")
    assert cover.parent == desktop.cache_home / APP_ID / "covers"
    assert cover.read_bytes() == COVER.read_bytes()
    shown = playerctl(desktop, "metadata", "--format", "{{title}}|{{artist}}|{{album}}")
    assert shown == "Luz de Neon|Banda Aurora|Demo"

    # Each method reaches the page's own handler.
    steps = [
        (lambda: playerctl(desktop, "play-pause"), "pause", "Luz de Neon"),
        (lambda: playerctl(desktop, "next"), "nexttrack", "Maré Alta"),
        (lambda: playerctl(desktop, "previous"), "previoustrack", "Luz de Neon"),
        (lambda: call(bus, "PlayPause"), "play", "Luz de Neon"),
        (lambda: call(bus, "Pause"), "pause", "Luz de Neon"),
        (lambda: call(bus, "Play"), "play", "Luz de Neon"),
        (lambda: call(bus, "Next"), "nexttrack", "Maré Alta"),
        (lambda: call(bus, "Previous"), "previoustrack", "Luz de Neon"),
        (lambda: call(bus, "Stop"), "stop", "Luz de Neon"),
    ]
    for n, (do, action, title) in enumerate(steps, start=1):
        do()
        got = wait_action(media, n)
        assert (got["action"], got["title"]) == (action, title), (n, got)
    wait_status(bus, "Stopped")
    wait_until(lambda: playerctl(desktop, "metadata", "title") == "Luz de Neon", TIMEOUT, "the title back")

    # SetPosition: the page's seekto handler sets its position state, which
    # is what Position reports (the element itself loops every 2 s).
    track = player(bus)["Metadata"]["mpris:trackid"]
    call(bus, "SetPosition", GLib.Variant("(ox)", (track, 42_000_000)))
    got = wait_action(media, len(steps) + 1)
    assert (got["action"], got["seekTime"]) == ("seekto", 42)
    wait_until(lambda: 42_000_000 <= player(bus)["Position"] < 43_000_000, TIMEOUT, "Position 42 s")
    # A stale track id is ignored; Seek moves from the current position.
    call(bus, "SetPosition", GLib.Variant("(ox)", ("/app/lumora/track/999999", 1_000_000)))
    call(bus, "Seek", GLib.Variant("(x)", (10_000_000,)))
    got = wait_action(media, len(steps) + 2)
    assert got["action"] == "seekto" and 52 <= got["seekTime"] < 53, got
    assert count(media, "action") == len(steps) + 2
    assert players(bus) == [PLAYER]  # the engine shows none of its own
    assert window.viewable() == (window_state == "shown")


def test_raise_brings_the_hidden_window_back_and_quit_quits(tray_host, launch, desktop, media, bus):
    app = launch()
    window = desktop.screen.wait_for_window("Lumora", TIMEOUT)
    window.wait_viewable()
    wait_until(lambda: bus.owner_pid(PLAYER) == app.pid, TIMEOUT, "our player on the bus")
    window.request_close()
    window.wait_viewable(False)
    call(bus, "Raise", interface=MPRIS)
    window.wait_viewable(True)

    call(bus, "Quit", interface=MPRIS)
    assert app.wait(TIMEOUT) == 0
    wait_until(lambda: PLAYER not in players(bus), TIMEOUT, "the name released")


def kill_web_processes(app) -> None:
    from test_page_recovery import web_processes
    for pid in wait_until(lambda: web_processes(app.pid), TIMEOUT, "a web process"):
        os.kill(pid, signal.SIGKILL)


def test_the_player_outlives_seeks_loops_reloads_and_a_lost_web_process(launch, desktop, media, bus):
    watch = OwnerWatch(desktop.env["DBUS_SESSION_BUS_ADDRESS"])
    try:
        app, window = start_playing(launch, desktop, media)
        wait_until(lambda: bus.owner_pid(PLAYER) == app.pid, TIMEOUT, "our player on the bus")
        wait_status(bus, "Playing")
        first_track = player(bus)["Metadata"]["mpris:trackid"]

        # A seek from the controls, then the 2 s track looping on its own.
        assert subprocess.run(["playerctl", "--player=lumora", "position", "30"], env=desktop.env,
                              timeout=TIMEOUT).returncode == 0
        wait_until(lambda: 30_000_000 <= player(bus)["Position"], TIMEOUT, "the seek in Position")
        seeked = time.monotonic()
        loops = count(media, "seeked")
        media.wait_for(lambda recs: count(media, "seeked") > loops + 1, TIMEOUT, "the track looping twice")
        assert player(bus)["PlaybackStatus"] == "Playing"
        # The element's loops report nothing new about the position: it runs on from the seek.
        position = player(bus)["Position"] / 1e6
        assert position >= 30 + (time.monotonic() - seeked) - 1, position

        # A reload: nothing plays until the page reports again, as a new track.
        readies = count(media, "ready")
        window.click(5, 5)
        desktop.screen.xdotool("key", "--clearmodifiers", "ctrl+r")
        media.wait_for(lambda recs: count(media, "ready") > readies, TIMEOUT, "the page reloaded")
        wait_until(lambda: player(bus)["Metadata"].get("mpris:trackid", first_track) != first_track, TIMEOUT,
                   "a new track after the reload")
        assert player(bus)["PlaybackStatus"] != "Playing"
        assert player(bus)["Metadata"]["xesam:title"] == "Luz de Neon"

        # A lost web process: the page comes back, the player never left.
        reloaded_track = player(bus)["Metadata"]["mpris:trackid"]
        readies = count(media, "ready")
        kill_web_processes(app)
        media.wait_for(lambda recs: count(media, "ready") > readies, TIMEOUT, "the page after the crash")
        wait_until(lambda: player(bus)["Metadata"].get("mpris:trackid", reloaded_track) != reloaded_track, TIMEOUT,
                   "a new track after the crash")
        assert app.alive()
        assert bus.owner_pid(PLAYER) == app.pid
        gone = [c for c in watch.changes if c[1] == ""]
        assert not gone, watch.changes
    finally:
        watch.close()


def test_webkit_shows_a_player_of_its_own_only_from_a_page_that_goes_around_the_script(launch, desktop, media, bus):
    # The control for the tests above: sound plays here well enough for
    # WebKit to publish its player once the page hands it metadata past the
    # script. Before 2.52 WebKit publishes one for any media, on the bus the
    # program gives it, where it can own no name.
    media.home = "media.html?around"
    start_playing(launch, desktop, media)
    if WEBKIT >= (2, 52):
        wait_until(lambda: webkit_titles(bus) == ["Por fora"], TIMEOUT, "WebKit's player with the page's title")
        assert player(bus)["Metadata"]["xesam:title"] == "Luz de Neon"
        return
    wait_until(lambda: player(bus)["Metadata"].get("xesam:title") == "Luz de Neon", TIMEOUT, "our player's title")
    # A round trip through the page, well after WebKit asked for its name.
    call(bus, "Pause")
    wait_status(bus, "Paused")
    assert players(bus) == [PLAYER]
