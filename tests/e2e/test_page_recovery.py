"""When the service page cannot be shown: our page in its place, and the
service again as soon as it can be."""
from __future__ import annotations

import json
import os
import signal
import socket
import subprocess
import threading
import time
import urllib.parse
from pathlib import Path

from constants import ORANGE, TIMEOUT
from media_fixtures import playerctl
from pages import loads_of, nav_page
from procs import family
from x11 import wait_until

RETRY = 15  # seconds between automatic attempts


def orange_rows(window) -> list[int]:
    """The rows that are orange a little right of the window's centre, clear
    of the logo's white bars: our pages show the logo and the button there."""
    column = window.column(window.geometry().width // 2 + 28)
    return [y for y, rgb in enumerate(column) if all(abs(a - b) <= 8 for a, b in zip(rgb, ORANGE))]


def logo_end(rows: list[int]) -> int | None:
    """The last row of the 72 px logo: an unbroken run of more than 60 rows."""
    start = 0
    for i in range(1, len(rows) + 1):
        if i == len(rows) or rows[i] != rows[i - 1] + 1:
            if rows[i - 1] - rows[start] >= 60:
                return rows[i - 1]
            start = i
    return None


def our_page(window) -> bool:
    rows = orange_rows(window)
    end = logo_end(rows)
    return end is not None and any(y > end + 20 for y in rows)


def click_try_again(window) -> None:
    rows = orange_rows(window)
    end = logo_end(rows)
    top = next(y for y in rows if y > end + 20)
    window.click(window.geometry().width // 2 + 28, top + 23)  # the 46 px button's middle


def shown_window(desktop):
    window = desktop.screen.wait_for_window()
    window.wait_viewable()
    return window


def web_processes(pid: int) -> list[int]:
    """The WebKit web processes the program started (in its sandbox, their
    parent is bubblewrap, a child of the program)."""
    found = []
    for entry in family(pid) - {pid}:
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        if name.startswith("WebKitWebProces") and fields[0] != "Z":
            found.append(entry)
    return found


def kill_web_process(app) -> None:
    pids = wait_until(lambda: web_processes(app.pid), TIMEOUT, "a web process")
    for pid in pids:
        os.kill(pid, signal.SIGKILL)


class ResettingListener:
    """Takes the service's place: accepts each connection and resets it at
    once, noting when. The program sees a network failure every time."""

    def __init__(self, host: str, port: int):
        self.accepted: list[float] = []
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._sock.bind((host, port))
        self._sock.listen(16)
        self._sock.settimeout(0.1)
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self) -> None:
        while not self._stop:
            try:
                conn, _ = self._sock.accept()
            except socket.timeout:
                continue
            self.accepted.append(time.monotonic())
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            conn.close()

    def close(self) -> None:
        self._stop = True
        self._thread.join(5)
        self._sock.close()


def start_with_the_service_down(launch, service, desktop):
    """Starts the program while the service is stopped; returns its window,
    once it shows our page."""
    service.home = nav_page()
    service.stop()
    launch()
    window = shown_window(desktop)
    wait_until(lambda: our_page(window), TIMEOUT, "our offline page")
    return window


def test_service_down_shows_our_page_until_it_starts(launch, service, desktop):
    window = start_with_the_service_down(launch, service, desktop)
    assert not loads_of(service)

    service.start()
    # The automatic retry: no network change here, so the 15 s timer.
    page = service.wait_for_record(RETRY + TIMEOUT, event="loaded", role="top")
    assert page["href"] == f"{service.origin}/nav.html?"
    wait_until(lambda: not our_page(window), TIMEOUT, "the service page instead of ours")


def test_try_again_loads_the_failed_address_at_once(launch, service, desktop):
    window = start_with_the_service_down(launch, service, desktop)
    shown_at = time.monotonic()
    service.start()
    click_try_again(window)
    service.wait_for_record(TIMEOUT, event="loaded", role="top")
    # Well before the automatic retry would have come.
    assert time.monotonic() - shown_at < RETRY - 3


def test_the_network_coming_back_retries_at_once(offline_network, launch, service, desktop):
    window = start_with_the_service_down(launch, service, desktop)
    failed_at = time.monotonic()
    service.start()
    offline_network.set_online(True)
    service.wait_for_record(TIMEOUT, event="loaded", role="top")
    # Not the 15 s timer: the monitor's news.
    assert time.monotonic() - failed_at < RETRY - 3
    wait_until(lambda: not our_page(window), TIMEOUT, "the service page instead of ours")


def test_retries_never_come_faster_than_the_interval(launch, service, desktop, service_port):
    host, port = service_port
    service.stop()
    listener = ResettingListener(host, port)
    try:
        launch()
        window = shown_window(desktop)
        wait_until(lambda: our_page(window), TIMEOUT, "our offline page")
        wait_until(lambda: len(bursts(listener.accepted)) >= 3, 2 * RETRY + TIMEOUT, "two retries")
        starts = [b[0] for b in bursts(listener.accepted)]
        gaps = [b - a for a, b in zip(starts, starts[1:])]
        assert all(gap >= RETRY - 0.5 for gap in gaps), gaps
        assert our_page(window)
    finally:
        listener.close()


def test_a_flapping_network_never_beats_the_retry_spacing(offline_network, launch, desktop,
                                                          service, service_port):
    host, port = service_port
    service.stop()
    listener = ResettingListener(host, port)
    try:
        app = launch(env={"G_MESSAGES_DEBUG": "lumora"})
        window = shown_window(desktop)
        wait_until(lambda: our_page(window), TIMEOUT, "our offline page")
        start = time.monotonic()
        for flap in range(1, 7):
            seen = len(listener.accepted)
            offline_network.set_online(True)
            # Seen by the program: it tried again, or said it keeps the spacing.
            wait_until(lambda: len(listener.accepted) > seen
                       or app.stdout().count("the network came back") >= flap, TIMEOUT, f"flap {flap}")
            offline_network.set_online(False)
        end = time.monotonic()
        assert end - start < RETRY - 3, "too slow to tell the timer from the flapping"
        # One retry for the first flap (a connection, perhaps a second one
        # at once), then none until the spacing has passed.
        during = [t for t in listener.accepted if start <= t <= end]
        assert len(during) <= 2, [round(t - start, 3) for t in during]
        assert our_page(window)
    finally:
        listener.close()


def test_a_crashed_page_takes_its_track_off_discord(discord, launch, service, desktop):
    track = {"title": "Antes", "artist": "Banda", "duration": 200, "position": 3, "playing": True}
    service.home = "presence.html?" + urllib.parse.urlencode({"calls": json.dumps([["presence", {"playing": track}]])})
    app = launch()
    shown_window(desktop)
    (show,) = discord.wait_for_commands(1, TIMEOUT)
    assert show["args"]["activity"]["details"] == "Antes"
    kill_web_process(app)
    commands = discord.wait_for_commands(2, TIMEOUT)
    assert commands[1]["args"]["activity"] is None


def bursts(times: list[float], within: float = 2.0) -> list[list[float]]:
    """Connection times grouped into attempts: the network layer may open a
    second connection right after the first fails."""
    groups: list[list[float]] = []
    for t in times:
        if groups and t - groups[-1][-1] <= within:
            groups[-1].append(t)
        else:
            groups.append([t])
    return groups


def test_a_crashed_web_process_reloads_until_it_crashes_three_times_in_a_minute(launch, service, desktop):
    service.home = nav_page()
    app = launch()
    window = shown_window(desktop)
    service.wait_for_record(TIMEOUT, event="loaded", role="top")
    for crash in (1, 2):
        kill_web_process(app)
        service.wait_for(lambda recs: len(loads_of(service)) == crash + 1, TIMEOUT, f"reload after crash {crash}")

    kill_web_process(app)
    wait_until(lambda: our_page(window), TIMEOUT, "our crash page")
    assert len(loads_of(service)) == 3
    assert app.alive()

    click_try_again(window)
    service.wait_for(lambda recs: len(loads_of(service)) == 4, TIMEOUT, "the service page again")
    wait_until(lambda: not our_page(window), TIMEOUT, "the service page instead of ours")


def test_a_seek_from_the_desktop_media_controls_leaves_a_working_page(launch, desktop, media):
    # WebKitGTK 2.50.6 on Debian aborts its web process on an MPRIS Seek
    # while a page plays: the page must come back (or never go away).
    app = launch()
    window = shown_window(desktop)
    media.wait_for_record(TIMEOUT, event="ready")

    def press_play() -> None:
        g = window.geometry()
        window.click(g.width // 2, g.height // 2)  # the page-wide button

    press_play()
    media.wait_for_record(TIMEOUT, event="playing")
    media.wait_for_record(TIMEOUT, event="seeked")  # the first loop: the track is well under way
    players = wait_until(lambda: playerctl(desktop, "-l").split(), TIMEOUT, "the page's media player on the bus")
    for player in players:  # ours and whatever the engine registered
        assert subprocess.run(["playerctl", "-p", player, "position", "3+"], env=desktop.env,
                              timeout=TIMEOUT).returncode == 0
    seeked = time.monotonic()

    # A looping track reports each loop as a seek; play() on a playing element
    # may stay pending until the engine buffers again, so either sign will do.
    def plays_again() -> bool:
        press_play()
        return any(r.route == "/record" and r.at > seeked + 1
                   and (b'"playing"' in r.body or b'"seeked"' in r.body) for r in media.requests)
    wait_until(plays_again, TIMEOUT, "the page playing again after the seek", interval=2)
    assert app.alive()
