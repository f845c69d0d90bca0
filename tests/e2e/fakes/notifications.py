"""A desktop notification service (org.freedesktop.Notifications) on the
test's session bus that records every Notify call."""
from __future__ import annotations

import dataclasses
import threading

import pytest
from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"

_INTROSPECTION = Gio.DBusNodeInfo.new_for_xml(f"""
<node>
  <interface name="{NAME}">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{{sv}}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>""").interfaces[0]


@dataclasses.dataclass
class Notification:
    app_name: str
    replaces_id: int
    icon: str
    summary: str
    body: str
    actions: list
    hints: dict
    timeout: int
    sender: str


class NotificationServer:
    def __init__(self, bus_address: str):
        self.bus_address = bus_address
        self._cond = threading.Condition()
        self._received: list[Notification] = []
        self._ready = False
        self._error: BaseException | None = None
        self._loop: GLib.MainLoop | None = None
        self._conn: Gio.DBusConnection | None = None
        self._thread = threading.Thread(target=self._serve, name="notifications", daemon=True)

    def start(self, timeout: float = 30) -> "NotificationServer":
        self._thread.start()
        with self._cond:
            if not self._cond.wait_for(lambda: self._ready or self._error, timeout):
                raise TimeoutError("the notification service did not come up")
        if self._error:
            raise self._error
        return self

    def stop(self) -> None:
        if self._loop:
            self._loop.get_context().invoke_full(GLib.PRIORITY_DEFAULT, self._loop.quit)
        self._thread.join(10)
        if self._conn:
            self._conn.close_sync(None)

    def _serve(self) -> None:
        context = GLib.MainContext.new()
        context.push_thread_default()
        try:
            flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                     | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
            self._conn = Gio.DBusConnection.new_for_address_sync(self.bus_address, flags, None, None)
            self._conn.register_object(PATH, _INTROSPECTION, self._on_call, None, None)
            reply = self._conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "RequestName", GLib.Variant("(su)", (NAME, 4)), None,
                                         Gio.DBusCallFlags.NONE, -1, None)
            if reply.unpack()[0] != 1:
                raise RuntimeError(f"{NAME} is owned by someone else")
            self._loop = GLib.MainLoop(context)
        except BaseException as e:  # reported to start()
            with self._cond:
                self._error = e
                self._cond.notify_all()
            return
        with self._cond:
            self._ready = True
            self._cond.notify_all()
        self._loop.run()
        context.pop_thread_default()

    def _on_call(self, conn, sender, path, iface, method, params, invocation):
        if method == "Notify":
            n = Notification(*params.unpack(), sender=sender)
            with self._cond:
                self._received.append(n)
                number = len(self._received)
                self._cond.notify_all()
            invocation.return_value(GLib.Variant("(u)", (number,)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body", "actions"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "lumora-tests", "1", "1.2")))
        elif method == "CloseNotification":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    @property
    def received(self) -> list[Notification]:
        with self._cond:
            return list(self._received)

    def wait_for(self, predicate, timeout: float = 30, what: str = "a notification") -> Notification:
        """Waits for a notification for which predicate is true; returns it."""
        def match():
            return next((n for n in self._received if predicate(n)), None)
        with self._cond:
            if not self._cond.wait_for(match, timeout):
                raise TimeoutError(f"no {what} within {timeout} s; received: {self._received!r}")
            return match()


@pytest.fixture
def notifications(desktop):
    """The desktop's notification service; start it before the program."""
    server = NotificationServer(desktop.bus_address).start()
    yield server
    server.stop()
