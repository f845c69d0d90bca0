"""Discord presence and the login command, called by a real page through the
bridge; Discord is the fake client on the test's runtime socket."""
from __future__ import annotations

import json
import re
import socket
import threading
import time
import urllib.parse
from pathlib import Path

import pytest

from constants import ORIGIN, TIMEOUT
from fakes.discord import CLOSE_BEFORE_REPLY, FRAME, HANDSHAKE, FakeDiscord
from fakes.service import Response
from x11 import wait_until

RECONNECT_IDLE = 20  # the worker's idle wait before it retries a remembered track
LOGIN = ORIGIN + "/auth/google?desktop=1"
UUID4 = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")


def calls_page(*calls) -> str:
    """presence.html making each [command, arguments] call in turn."""
    return "presence.html?" + urllib.parse.urlencode({"calls": json.dumps(calls)})


def outcomes(service) -> list:
    """Each call's outcome once the page is done: the value, or "error:" + text."""
    service.wait_for_record(TIMEOUT, event="done")
    calls = sorted((r for r in service.records if r.get("event") == "call"), key=lambda r: r["i"])
    for r in calls:
        assert r["ok"] or r["type"] == "string", r
    return [r["value"] if r["ok"] else "error:" + r["error"] for r in calls]


def track(title: str, **more) -> dict:
    return {"title": title, "artist": "Banda", "duration": 200, "position": 30.5, "playing": True, **more}


def compact(value) -> bytes:
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False).encode()


def test_presence_and_clear_reach_discord_as_set_activity(discord, launch, service):
    service.home = calls_page(
        ["presence", {"playing": track("Canção do Mar", cover="https://img.example/c.png")}],
        ["clear_presence", {}])
    before = int(time.time())
    app = launch()
    assert outcomes(service) == [None, None]
    show, clear = discord.wait_for_commands(2)
    after = int(time.time())

    (conn,) = discord.connections
    hello = conn.frames[0]
    assert hello.opcode == HANDSHAKE
    client_id = hello.json()["client_id"]
    assert re.fullmatch(r"[0-9]{19}", client_id)
    assert hello.payload == b'{"client_id":"%s","v":1}' % client_id.encode()

    activity = show["args"]["activity"]
    stamps = activity.pop("timestamps")
    assert activity == {
        "assets": {"large_image": "https://img.example/c.png", "large_text": "Lumora"},
        "buttons": [{"label": "Ouvir no Lumora", "url": ORIGIN}],
        "details": "Canção do Mar",
        "state": "Banda",
        "type": 2,
    }
    assert stamps["end"] - stamps["start"] == 200
    assert before - 30 <= stamps["start"] <= after - 30
    assert show["cmd"] == "SET_ACTIVITY" and show["args"]["pid"] == app.pid
    assert clear == {"args": {"activity": None, "pid": app.pid}, "cmd": "SET_ACTIVITY",
                     "nonce": clear["nonce"]}
    assert UUID4.fullmatch(show["nonce"]) and UUID4.fullmatch(clear["nonce"])
    assert show["nonce"] != clear["nonce"]
    for frame in conn.frames:
        # Compact, keys in order, and each frame in one piece as the client wants it.
        assert frame.payload == compact(frame.json())
        assert frame.whole
    assert [f.opcode for f in conn.frames] == [HANDSHAKE, FRAME, FRAME]


def test_without_discord_calls_resolve_and_discord_gets_the_newest_track(desktop, launch, service):
    discord_up = threading.Event()
    service.route("/gate/up", lambda r: Response(200, "open" if discord_up.is_set() else "shut",
                                                 "text/plain"))
    service.home = calls_page(["presence", {"playing": track("old")}], ["#gate", "up"],
                              ["presence", {"playing": track("new")}])
    launch()
    first = service.wait_for_record(TIMEOUT, event="call", i=0)
    assert first["ok"] and first["value"] is None

    late = FakeDiscord(Path(desktop.runtime_dir) / "discord-ipc-0").start()
    try:
        discord_up.set()
        assert outcomes(service) == [None, None]
        # The remembered track may go out as the socket appears; the newer
        # one follows it, and nothing goes out of order.
        late.wait_for(lambda d: details(d.commands())[-1:] == ["new"], TIMEOUT, "the newer track")
        assert details(late.commands()) in (["new"], ["old", "new"])
    finally:
        late.stop()


def details(commands: list[dict]) -> list:
    return [c["args"]["activity"]["details"] for c in commands]


def test_a_frozen_client_at_the_first_socket_does_not_hide_the_next(desktop, launch, service):
    # Connections queue up and nothing is ever read, as with a stopped Discord.
    frozen = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    frozen.bind(str(Path(desktop.runtime_dir) / "discord-ipc-0"))
    frozen.listen(8)
    healthy = FakeDiscord(Path(desktop.runtime_dir) / "discord-ipc-1").start()
    try:
        service.home = calls_page(["presence", {"playing": track("Através")}])
        launch()
        assert outcomes(service) == [None]
        assert details(healthy.wait_for_commands(1)) == ["Através"]
    finally:
        healthy.stop()
        frozen.close()


def test_a_client_that_hangs_up_right_after_ready_gets_the_track_on_the_retry(discord, launch, service):
    discord.replies(CLOSE_BEFORE_REPLY)
    service.home = calls_page(["presence", {"playing": track("De novo")}])
    launch()
    assert outcomes(service) == [None]
    # The command went out but was never answered: it is sent again on a
    # fresh connection after the idle wait, with no new call from the page.
    discord.wait_for(lambda d: len(d.connections) >= 2 and d.connections[1].frames[1:], RECONNECT_IDLE + TIMEOUT,
                     "the track on a second connection")
    first, second = discord.connections[:2]
    assert [f.json()["args"]["activity"]["details"] for f in second.frames if f.opcode == FRAME] == ["De novo"]
    assert [f.opcode for f in first.frames] == [HANDSHAKE, FRAME]


def test_a_discord_restart_while_idle_gets_the_track_again_without_a_new_call(discord, desktop, launch,
                                                                              service):
    service.home = calls_page(["presence", {"playing": track("Sempre")}])
    launch()
    assert outcomes(service) == [None]
    assert details(discord.wait_for_commands(1)) == ["Sempre"]
    discord.stop()  # Discord quits: its connections close
    restarted = FakeDiscord(Path(desktop.runtime_dir) / "discord-ipc-0").start()
    try:
        assert details(restarted.wait_for_commands(1, RECONNECT_IDLE + TIMEOUT)) == ["Sempre"]
    finally:
        restarted.stop()


def test_discord_starting_later_is_noticed_by_its_socket_at_once(desktop, launch, service):
    service.home = calls_page(["presence", {"playing": track("Já")}])
    app = launch(env={"G_MESSAGES_DEBUG": "lumora"})
    assert outcomes(service) == [None]
    # The call's connection attempt has failed: from here only the idle
    # retry, twenty seconds on, or the socket's appearing can connect.
    wait_until(lambda: "no Discord socket answered" in app.stdout() + app.stderr(), TIMEOUT, "the failed attempt")
    late = FakeDiscord(Path(desktop.runtime_dir) / "app/com.discordapp.Discord/discord-ipc-0")
    late.start()
    try:
        assert details(late.wait_for_commands(1, RECONNECT_IDLE / 4)) == ["Já"]
    finally:
        late.stop()


def test_bad_arguments_reject_with_their_reason_and_send_nothing(discord, launch, service):
    service.home = calls_page(
        ["presence", {}],
        ["presence", {"playing": track("x", duration="200")}],
        ["presence", {"playing": {"artist": "Banda", "duration": 1, "position": 0, "playing": True}}],
        ["presence", {"playing": ["T", "A", None, 10, 0]}],
        ["presence", {"playing": ["T", "A", None, 10, 0, True, 7]}],
        ["open_login", {}],
        ["open_login", {"provider": "github", "nonce": 123}],
        ["presence", {"playing": ["array form", "A", None, 10, 0, False]}],
    )
    launch()
    assert outcomes(service) == [
        "error:command presence missing required key playing",
        'error:invalid args `playing` for command `presence`: invalid type: string "200", expected f64',
        "error:invalid args `playing` for command `presence`: missing field `title`",
        "error:invalid args `playing` for command `presence`: "
        "invalid length 5, expected struct Playing with 6 elements",
        "error:invalid args `playing` for command `presence`: "
        "invalid length 7, expected fewer elements in array",
        "error:command open_login missing required key provider",
        "error:invalid args `nonce` for command `open_login`: "
        "invalid type: integer `123`, expected a string",
        None,
    ]
    # Only the last call queued anything; requests are carried out in order.
    commands = discord.wait_for_commands(1)
    assert [c["args"]["activity"]["details"] for c in commands] == ["array form"]


def click_when_asked(service, desktop, count: int) -> None:
    """Clicks the page each time it waits for a click (a "#click" call)."""
    window = desktop.screen.wait_for_window()
    window.wait_viewable()
    for n in range(count):
        service.wait_for(lambda recs: len([r for r in recs if r.get("event") == "waiting-click"]) > n, TIMEOUT,
                         f"the page's wait for click {n + 1}")
        window.click(300, 300)


def test_open_login_opens_the_login_page_in_the_browser(launch, service, desktop):
    nonce = "Az09-_" * 5 + "xy"  # 32 characters
    # Each login takes a click of its own; a bad provider is refused before.
    service.home = calls_page(
        ["open_login", {"provider": "Google"}],
        ["#click"], ["open_login", {"provider": "google"}],
        ["#click"], ["open_login", {"provider": "google", "nonce": nonce}],
        ["#click"], ["open_login", {"provider": "google", "nonce": "a" * 19}],
        ["#click"], ["open_login", {"provider": "google", "nonce": "a" * 31 + "."}],
    )
    launch()
    click_when_asked(service, desktop, 4)
    assert outcomes(service) == ["error:login desconhecido", None, None, None, None]
    expected = [["xdg-open", LOGIN], ["xdg-open", LOGIN + "&n=" + nonce], ["xdg-open", LOGIN],
                ["xdg-open", LOGIN]]
    # Launchers start detached, so their log lines may come in any order.
    desktop.launchers.wait_for(lambda cmds: len(cmds) >= len(expected), TIMEOUT, "four launcher calls")
    assert sorted(desktop.launchers.commands()) == sorted(expected)


@pytest.mark.launchers()
def test_open_login_passes_the_openers_error_to_the_page(launch, service, desktop):
    service.home = calls_page(["#click"], ["open_login", {"provider": "google"}])
    launch()
    click_when_asked(service, desktop, 1)
    # No launcher installed: the error of the last one tried, a missing kde-open.
    assert outcomes(service) == ["error:No such file or directory (os error 2)"]
    assert desktop.launchers.commands() == []
