"""Looking at the test's session bus: who owns the program's name, and the
messages that pass (a monitor, as dbus-monitor is one).

Used by test_single_instance.py and test_login_return.py.
"""
from __future__ import annotations

import subprocess
import threading
import time

import pytest
from gi.repository import Gio, GLib

from constants import APP_ID, TIMEOUT

BUS_NAME = APP_ID + ".SingleInstance"
OBJECT_PATH = "/" + BUS_NAME.replace(".", "/").replace("-", "_")
INTERFACE = "org.SingleInstance.DBus"
METHOD = "ExecuteCallback"  # what older launches call
TOKEN_METHOD = "ExecuteCallbackWithPlatformData"  # what launches call now

_FLAGS = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION


class Bus:
    """A plain client of the test's session bus."""

    def __init__(self, address: str):
        self.conn = Gio.DBusConnection.new_for_address_sync(address, _FLAGS, None, None)

    def close(self) -> None:
        self.conn.close_sync(None)

    def call(self, dest, path, iface, method, args=None, reply_type=None, timeout_ms=10000):
        reply = self.conn.call_sync(dest, path, iface, method, args,
                                    GLib.VariantType(reply_type) if reply_type else None,
                                    Gio.DBusCallFlags.NONE, timeout_ms, None)
        return reply.unpack() if reply is not None else None

    def daemon(self, method, args=None, reply_type=None):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         method, args, reply_type)

    def owner_pid(self, name: str = BUS_NAME) -> int | None:
        """The process that owns name, or None when nobody does."""
        try:
            owner = self.daemon("GetNameOwner", GLib.Variant("(s)", (name,)), "(s)")[0]
            return self.daemon("GetConnectionUnixProcessID", GLib.Variant("(s)", (owner,)), "(u)")[0]
        except GLib.Error as e:
            if "NameHasNoOwner" in str(e):
                return None
            raise

    def wait_owner(self, pid: int | None, timeout: float = TIMEOUT) -> None:
        """Waits until the name's owner is the process pid (None: nobody)."""
        deadline = time.monotonic() + timeout
        while (owner := self.owner_pid()) != pid:
            if time.monotonic() > deadline:
                raise TimeoutError(f"{BUS_NAME} is owned by pid {owner}, not {pid}")
            time.sleep(0.05)

    def introspect(self, dest: str = BUS_NAME, path: str = OBJECT_PATH) -> Gio.DBusNodeInfo:
        xml = self.call(dest, path, "org.freedesktop.DBus.Introspectable", "Introspect", None, "(s)")[0]
        return Gio.DBusNodeInfo.new_for_xml(xml)


class Monitor:
    """Records every method call on the bus from the moment it starts."""

    def __init__(self, address: str):
        self._cond = threading.Condition()
        self._calls: list[dict] = []
        self.conn = Gio.DBusConnection.new_for_address_sync(address, _FLAGS, None, None)
        # The filter runs on GDBus's own thread: no main loop needed here.
        self.conn.add_filter(self._filter)
        self.conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                            GLib.Variant("(asu)", (["type='method_call'"], 0)), None,
                            Gio.DBusCallFlags.NONE, 10000, None)

    def _filter(self, conn, message, incoming):
        if not incoming or message.get_message_type() != Gio.DBusMessageType.METHOD_CALL:
            return message
        body = message.get_body()
        call = {"sender": message.get_sender(), "destination": message.get_destination(),
                "path": message.get_path(), "interface": message.get_interface(),
                "member": message.get_member(), "signature": message.get_signature(),
                "args": body.unpack() if body else ()}
        with self._cond:
            self._calls.append(call)
            self._cond.notify_all()
        # Seen calls go no further: a monitor must never answer them.
        return None

    def calls(self, **fields) -> list[dict]:
        with self._cond:
            return [c for c in self._calls if all(c.get(k) == v for k, v in fields.items())]

    def wait_for(self, timeout: float = TIMEOUT, **fields) -> dict:
        with self._cond:
            if not self._cond.wait_for(lambda: self.calls(**fields), timeout):
                raise TimeoutError(f"no call with {fields}; saw {[c['member'] for c in self._calls]}")
            return self.calls(**fields)[0]

    def close(self) -> None:
        self.conn.close_sync(None)


def hand_offs(monitor: Monitor) -> list[dict]:
    return [c for c in monitor.calls(interface=INTERFACE) if c["member"] in (METHOD, TOKEN_METHOD)]


@pytest.fixture
def bus(desktop):
    b = Bus(desktop.bus_address)
    yield b
    b.close()


@pytest.fixture
def monitor(desktop):
    m = Monitor(desktop.bus_address)
    yield m
    m.close()


def start_raw(desktop, argv: list, cwd: str | bytes, name: str) -> subprocess.Popen:
    """Starts argv (bytes allowed) in cwd with the test's environment; the
    desktop ends it at tear-down."""
    out = open(desktop.tmp / f"{name}.out", "wb")
    proc = subprocess.Popen(argv, env=desktop.env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                            stderr=subprocess.STDOUT, start_new_session=True)
    out.close()
    desktop.own(proc)
    return proc


class MapWatch:
    """Records every top-level window mapped on the display from now on."""

    def __init__(self, display: str):
        from Xlib import X
        from Xlib.display import Display
        self._map_notify = X.MapNotify
        self._d = Display(display)
        self._d.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self._d.sync()
        self._mapped: list[int] = []

    def mapped(self) -> list[int]:
        """The ids of the windows mapped so far, in order."""
        self._d.sync()
        while self._d.pending_events():
            event = self._d.next_event()
            if event.type == self._map_notify:
                self._mapped.append(event.window.id)
        return list(self._mapped)

    def client_of(self, window_id: int) -> int:
        """The X client (its resource base) that made window_id."""
        return window_id & ~self._d.display.info.resource_id_mask

    def mapping_clients(self) -> set[int]:
        return {self.client_of(w) for w in self.mapped()}

    def close(self) -> None:
        self._d.close()


@pytest.fixture
def map_watch(desktop):
    watch = MapWatch(desktop.display)
    yield watch
    watch.close()
