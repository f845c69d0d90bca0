"""A desktop notification service (org.freedesktop.Notifications) on the
test's session bus that records every Notify and CloseNotification call
and plays the user clicking a notification, or a service too busy to
answer."""
from __future__ import annotations

import dataclasses

import pytest
from gi.repository import Gio, GLib

from fakes.bus_service import BusService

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
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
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


class NotificationServer(BusService):
    def __init__(self, bus_address: str):
        super().__init__(bus_address, NAME)
        self._received: list[Notification] = []
        self._closed: list[int] = []
        self._unanswered: list | None = None  # Notify calls kept waiting, while busy

    def _register(self, conn) -> None:
        conn.register_object(PATH, _INTROSPECTION, self._on_call, None, None)

    def _on_call(self, conn, sender, path, iface, method, params, invocation):
        if method == "Notify":
            n = Notification(*params.unpack(), sender=sender)
            # Answered before it is seen, as a real server shows a notice only
            # after its reply: a test's click must never overtake the id.
            with self._cond:
                number = len(self._received) + 1
                if self._unanswered is None:
                    invocation.return_value(GLib.Variant("(u)", (number,)))
                else:
                    self._unanswered.append(invocation)
                self._received.append(n)
                self._cond.notify_all()
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body", "actions"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "lumora-tests", "1", "1.2")))
        elif method == "CloseNotification":
            invocation.return_value(None)
            with self._cond:
                self._closed.append(params.unpack()[0])
                self._cond.notify_all()
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def stop_answering(self) -> None:
        """From now on Notify calls are recorded but never answered: the
        calls wait on the bus, as with a service that hangs."""
        with self._cond:
            self._unanswered = []

    def invoke(self, number: int, action: str, token: str | None = None) -> None:
        """The user clicks notification `number` (its id, counted from 1):
        the activation token first, as servers send it, then the action."""
        if token is not None:
            self._conn.emit_signal(None, PATH, NAME, "ActivationToken", GLib.Variant("(us)", (number, token)))
        self._conn.emit_signal(None, PATH, NAME, "ActionInvoked", GLib.Variant("(us)", (number, action)))
        self._conn.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (number, 2)))

    def id_of(self, notification: Notification) -> int:
        with self._cond:
            return next(i for i, n in enumerate(self._received, 1) if n is notification)

    @property
    def closed(self) -> list[int]:
        """The ids the program asked to close, in order."""
        with self._cond:
            return list(self._closed)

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
