"""One instance per user: a later launch hands its arguments to the running
program over the session bus and exits 0 without a window."""
from __future__ import annotations

import json
import signal
import subprocess
import sys
from pathlib import Path

import pytest
from gi.repository import Gio, GLib

from constants import TIMEOUT
from fakes.bus_service import BusService
from single_instance_bus import BUS_NAME, INTERFACE, METHOD, OBJECT_PATH, TOKEN_METHOD, hand_offs, start_raw
from x11 import wait_until

NO_ANSWER = "o Lumora aberto não respondeu"
TOO_LARGE = "os argumentos são grandes demais para o Lumora aberto"
DESKTOP_LOGIN = "/auth/desktop"


def shown_windows(screen) -> list[int]:
    return [w.id for w in screen.top_levels() if w.title() == "Lumora" and w.viewable()]


def first_connection(monitor) -> str:
    """The unique bus name that claimed the program's name."""
    (claim,) = monitor.calls(member="RequestName", args=(BUS_NAME, 4))
    return claim["sender"]


def focused_window(screen) -> int:
    return int(screen.xdotool("getwindowfocus", "-f").strip())


def test_a_later_launch_hands_over_and_the_hidden_window_comes_back(tray_host, launch, desktop, bus, monitor,
                                                                    map_watch, lumora_bin):
    first = launch()
    window = desktop.screen.wait_for_window("Lumora", TIMEOUT)
    bus.wait_owner(first.pid)
    window.request_close()
    window.wait_viewable(False)

    before = len(map_watch.mapped())
    second = launch()
    assert second.wait(TIMEOUT) == 0
    assert second.stdout() == "" and second.stderr() == ""
    window.wait_viewable(True)
    wait_until(lambda: focused_window(desktop.screen) == window.id, TIMEOUT, "focus on the window")
    assert first.alive()
    assert set(map_watch.mapped()[before:]) == {window.id}, "the later launch showed a window"

    (call,) = hand_offs(monitor)
    assert (call["destination"], call["path"], call["member"], call["signature"]) == (
        BUS_NAME, OBJECT_PATH, TOKEN_METHOD, "assa{sv}")
    assert call["args"] == ([lumora_bin], str(desktop.tmp), {})


def test_the_hand_off_object_on_the_bus(app, desktop, bus):
    desktop.screen.wait_for_window("Lumora", TIMEOUT)
    bus.wait_owner(app.pid)

    node = bus.introspect()
    (iface,) = [i for i in node.interfaces if i.name == INTERFACE]
    assert [m.name for m in iface.methods] == [METHOD, TOKEN_METHOD]
    old, new = iface.methods
    assert [(a.name, a.signature) for a in old.in_args] == [("argv", "as"), ("cwd", "s")]
    assert [(a.name, a.signature) for a in new.in_args] == [("argv", "as"), ("cwd", "s"), ("platform_data", "a{sv}")]
    assert list(old.out_args) == list(new.out_args) == []
    assert list(iface.properties) == [] and list(iface.signals) == []

    assert bus.call(BUS_NAME, OBJECT_PATH, INTERFACE, METHOD, GLib.Variant("(ass)", (["lumora"], "/")), "()") == ()
    token = {"activation-token": GLib.Variant("s", "t"), "other": GLib.Variant("i", 1)}
    assert bus.call(BUS_NAME, OBJECT_PATH, INTERFACE, TOKEN_METHOD,
                    GLib.Variant("(assa{sv})", (["lumora"], "/", token)), "()") == ()
    with pytest.raises(GLib.Error, match="InvalidArgs"):
        bus.call(BUS_NAME, OBJECT_PATH, INTERFACE, METHOD, GLib.Variant("(s)", ("x",)))

    # Claimed without allowing replacement: even a request to replace is refused.
    replace, do_not_queue, exists = 0x2, 0x4, 3
    assert bus.daemon("RequestName", GLib.Variant("(su)", (BUS_NAME, replace | do_not_queue)), "(u)") == (exists,)
    assert bus.owner_pid() == app.pid


def test_two_launches_at_the_same_moment_leave_one_running(launch, desktop, bus, map_watch):
    apps = [launch(), launch()]
    ended = wait_until(lambda: [a for a in apps if not a.alive()], TIMEOUT, "one launch to end")
    (survivor,) = [a for a in apps if a not in ended]
    assert ended[0].returncode == 0
    window = desktop.screen.wait_for_window("Lumora", TIMEOUT)
    window.wait_viewable(True)
    bus.wait_owner(survivor.pid)
    assert survivor.alive()
    assert map_watch.mapping_clients() == {map_watch.client_of(window.id)}, "both launches showed windows"


def test_a_new_launch_is_first_once_the_first_instance_is_gone(launch, desktop, bus):
    # The bus frees the name with the connection, so even a first instance
    # that did not exit normally never blocks later launches.
    first = launch()
    desktop.screen.wait_for_window("Lumora", TIMEOUT)
    bus.wait_owner(first.pid)
    first.stop()
    bus.wait_owner(None)

    again = launch()
    bus.wait_owner(again.pid)
    desktop.screen.wait_for_window("Lumora", TIMEOUT).wait_viewable(True)
    assert again.alive()


def test_after_sair_a_new_launch_is_first(launch, desktop, bus, monitor, tray_host):
    first = launch()
    bus.wait_owner(first.pid)
    item = tray_host.wait_for_item(TIMEOUT)
    wait_until(lambda: "Sair" in item.labels(), TIMEOUT, "the Sair item")
    item.click("Sair")
    assert first.wait(TIMEOUT) == 0
    release = monitor.wait_for(member="ReleaseName")
    assert (release["sender"], release["args"]) == (first_connection(monitor), (BUS_NAME,))

    again = launch()
    bus.wait_owner(again.pid)
    desktop.screen.wait_for_window("Lumora", TIMEOUT).wait_viewable(True)


def test_the_bus_is_found_in_the_runtime_folder(launch, desktop, bus):
    # The test's bus listens on $XDG_RUNTIME_DIR/bus.
    assert desktop.bus_address.startswith(f"unix:path={desktop.runtime_dir}/bus")
    first = launch(unset=("DBUS_SESSION_BUS_ADDRESS",))
    bus.wait_owner(first.pid)
    second = launch(unset=("DBUS_SESSION_BUS_ADDRESS",))
    assert second.wait(TIMEOUT) == 0


def test_without_a_session_bus_both_run_unguarded(launch, desktop, bus):
    no_bus = {"DBUS_SESSION_BUS_ADDRESS": f"unix:path={desktop.tmp}/no-bus"}
    apps = [launch(env=no_bus), launch(env=no_bus)]
    wait_until(lambda: len(shown_windows(desktop.screen)) == 2, TIMEOUT, "two windows")
    assert all(a.alive() for a in apps)
    assert bus.owner_pid() is None


def test_a_bus_address_that_cannot_be_parsed_stops_start_up(launch, desktop):
    app = launch(env={"DBUS_SESSION_BUS_ADDRESS": "not a bus address"})
    assert app.wait(TIMEOUT) == -signal.SIGABRT
    assert "erro ao abrir o Lumora" in app.stderr()
    assert shown_windows(desktop.screen) == []


def test_a_later_launch_sends_text_only(launch, desktop, bus, monitor, lumora_bin):
    first = launch()
    bus.wait_owner(first.pid)
    # Arguments that are not UTF-8, from a folder deleted before the launch.
    gone = desktop.tmp / "deleted"
    gone.mkdir()
    script = 'cd "$1" && rmdir "$1" && shift && exec "$@"'
    later = start_raw(desktop, [b"/bin/sh", b"-c", script.encode(), b"sh", bytes(gone), lumora_bin.encode(),
                                b"caf\xe9", "Música".encode()], desktop.tmp, "later")
    assert later.wait(TIMEOUT) == 0
    call = monitor.wait_for(interface=INTERFACE, member=TOKEN_METHOD)
    assert call["args"] == ([lumora_bin, "caf\ufffd", "Música"], "", {})
    assert first.alive()


def desktop_logins(service) -> list[str]:
    return [r.path for r in service.requests if r.route == DESKTOP_LOGIN]


def run_reaping(desktop, argv: list[str], env: dict, name: str) -> dict:
    """Runs argv to its end under subreaper.py: its status and what else ended under it."""
    report = desktop.tmp / f"{name}.json"
    done = subprocess.run([sys.executable, str(Path(__file__).with_name("subreaper.py")), str(report), *argv],
                          env=env, cwd=desktop.tmp, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=TIMEOUT)
    return {**json.loads(report.read_text()), "stderr": done.stderr}


def test_a_later_launch_needs_no_display_and_starts_nothing(launch, desktop, service, bus, lumora_bin):
    # Only the first instance needs a display; a launch that hands off needs
    # the bus alone, and starts nothing (no sandbox check) on its way out.
    first = launch()
    desktop.screen.wait_for_window("Lumora", TIMEOUT)
    bus.wait_owner(first.pid)
    env = {k: v for k, v in desktop.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    later = run_reaping(desktop, [lumora_bin, "lumora://auth?code=NoDisplay1"], env, "later")
    assert (later["status"], later["stderr"], later["others"]) == (0, "", [])
    service.wait_for_request(lambda r: r.route == DESKTOP_LOGIN, TIMEOUT, "the desktop login")
    assert desktop_logins(service) == [f"{DESKTOP_LOGIN}?code=NoDisplay1"]
    assert first.alive()


def test_a_later_launch_that_gets_no_answer_says_so(launch, desktop, bus, monitor):
    first = launch()
    bus.wait_owner(first.pid)
    first.proc.send_signal(signal.SIGSTOP)
    try:
        later = launch("lumora://auth?code=Lost1")
        status = later.wait(TIMEOUT)
        monitor.wait_for(interface=INTERFACE, member=TOKEN_METHOD)
    finally:
        first.proc.send_signal(signal.SIGCONT)
    assert status != 0
    assert later.stderr().splitlines() == [NO_ANSWER]
    assert first.alive()


def huge(count: int, size: int) -> list[str]:
    return ["lumora"] + ["x" * size] * count


@pytest.mark.parametrize("method, argv", [
    (METHOD, huge(256, 64 * 1024)),  # 16 MiB
    (TOKEN_METHOD, huge(256, 64 * 1024)),
    (METHOD, huge(1, 64 * 1024 + 1)),
    (TOKEN_METHOD, huge(5000, 0)),
], ids=["16MiB", "16MiB-with-token", "over-64KiB", "5000-arguments"])
def test_the_first_instance_refuses_an_oversized_hand_off(method, argv, app, desktop, service, bus):
    desktop.screen.wait_for_window("Lumora", TIMEOUT)
    bus.wait_owner(app.pid)
    body = (argv, "/", {}) if method == TOKEN_METHOD else (argv, "/")
    signature = "(assa{sv})" if method == TOKEN_METHOD else "(ass)"
    with pytest.raises(GLib.Error, match="LimitsExceeded"):
        bus.call(BUS_NAME, OBJECT_PATH, INTERFACE, method, GLib.Variant(signature, body), "()",
                 timeout_ms=TIMEOUT * 1000)
    # Still serving, and a hand-off of an ordinary size still arrives.
    bus.call(BUS_NAME, OBJECT_PATH, INTERFACE, method,
             GLib.Variant(signature, (["lumora", "lumora://auth?code=After1"], "/", {})[:len(body)]), "()")
    service.wait_for_request(lambda r: r.route == DESKTOP_LOGIN, TIMEOUT, "the desktop login")
    assert desktop_logins(service) == [f"{DESKTOP_LOGIN}?code=After1"]
    assert app.alive()


def test_a_later_launch_too_large_to_hand_off_says_so(launch, desktop, bus, monitor):
    first = launch()
    bus.wait_owner(first.pid)
    later = launch("a" * 40000, "b" * 40000)
    assert later.wait(TIMEOUT) != 0
    assert later.stderr().splitlines() == [TOO_LARGE]
    assert hand_offs(monitor) == [] and first.alive()


class OlderInstance(BusService):
    """A first instance from before the second method: it serves the first alone."""

    XML = (f"<node><interface name='{INTERFACE}'><method name='{METHOD}'>"
           "<arg name='argv' type='as' direction='in'/><arg name='cwd' type='s' direction='in'/>"
           "</method></interface></node>")

    def __init__(self, bus_address: str):
        super().__init__(bus_address, BUS_NAME)
        self.calls: list[tuple] = []

    def _register(self, conn: Gio.DBusConnection) -> None:
        def on_call(conn, sender, path, iface, method, params, invocation):
            with self._cond:
                self.calls.append(params.unpack())
                self._cond.notify_all()
            invocation.return_value(None)
        conn.register_object(OBJECT_PATH, Gio.DBusNodeInfo.new_for_xml(self.XML).interfaces[0], on_call)


def test_a_later_launch_hands_over_to_an_older_first_instance(launch, desktop, lumora_bin):
    older = OlderInstance(desktop.bus_address).start()
    try:
        later = launch("lumora://auth?code=Old1", unset=("DISPLAY",))
        assert later.wait(TIMEOUT) == 0
        assert later.stderr() == ""
        assert older.calls == [([lumora_bin, "lumora://auth?code=Old1"], str(desktop.tmp))]
    finally:
        older.stop()


@pytest.mark.parametrize("variable", ["DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"])
def test_a_later_launch_brings_a_minimised_window_forward_with_its_token(variable, activating_wm, launch, desktop,
                                                                         bus, monitor):
    first = launch()
    window = desktop.screen.wait_for_window("Lumora", TIMEOUT)
    bus.wait_owner(first.pid)
    activating_wm.minimise(window.id)
    window.wait_viewable(False)

    # A launcher's token carries the time of the click that launched.
    clicked = desktop.screen.server_time()
    token = f"launcher-{variable.lower()}_TIME{clicked}"
    later = launch("lumora://auth?code=Front1", env={variable: token})
    assert later.wait(TIMEOUT) == 0
    key = "desktop-startup-id" if variable == "DESKTOP_STARTUP_ID" else "activation-token"
    (call,) = hand_offs(monitor)
    assert call["args"][2] == {key: token}

    window.wait_viewable(True)
    application = 1  # the request's source: an application, not a pager
    activating_wm.wait_for(lambda wm: (window.id, application, clicked) in wm.activations, TIMEOUT,
                           "activation with the launch's time")
    assert "_NET_WM_STATE_HIDDEN" not in activating_wm.state_names(window.id)
    # The launcher's startup sequence ends (its busy cursor stops).
    activating_wm.wait_for(lambda wm: any(m.startswith("remove:") and token in m for m in wm.startup_messages),
                           TIMEOUT, "the end of the startup sequence")
    assert first.alive()
