"""One instance per user: a later launch hands its arguments to the running
program over the session bus and exits 0 without a window."""
from __future__ import annotations

import signal

import pytest
from gi.repository import GLib

from constants import TIMEOUT
from single_instance_bus import BUS_NAME, INTERFACE, OBJECT_PATH, hand_offs, start_raw
from x11 import wait_until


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
    assert (call["destination"], call["path"], call["signature"]) == (BUS_NAME, OBJECT_PATH, "ass")
    assert call["args"] == ([lumora_bin], str(desktop.tmp))


def test_the_hand_off_object_on_the_bus(app, desktop, bus):
    desktop.screen.wait_for_window("Lumora", TIMEOUT)
    bus.wait_owner(app.pid)

    node = bus.introspect()
    (iface,) = [i for i in node.interfaces if i.name == INTERFACE]
    assert [m.name for m in iface.methods] == ["ExecuteCallback"]
    (method,) = iface.methods
    assert [(a.name, a.signature) for a in method.in_args] == [("argv", "as"), ("cwd", "s")]
    assert list(method.out_args) == [] and list(iface.properties) == [] and list(iface.signals) == []

    assert bus.call(BUS_NAME, OBJECT_PATH, INTERFACE, "ExecuteCallback",
                    GLib.Variant("(ass)", (["lumora"], "/")), "()") == ()
    with pytest.raises(GLib.Error, match="InvalidArgs"):
        bus.call(BUS_NAME, OBJECT_PATH, INTERFACE, "ExecuteCallback", GLib.Variant("(s)", ("x",)))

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
    call = monitor.wait_for(interface=INTERFACE, member="ExecuteCallback")
    assert call["args"] == ([lumora_bin, "caf\ufffd", "Música"], "")
    assert first.alive()
