"""A service that owns a well-known name on the test's session bus and
serves it from a thread of its own, as desktop daemons do."""
from __future__ import annotations

import threading

from gi.repository import Gio, GLib


class BusService:
    """Subclasses register their objects and subscriptions in _register."""

    def __init__(self, bus_address: str, name: str):
        self.bus_address = bus_address
        self.name = name
        self._cond = threading.Condition()
        self._error: BaseException | None = None
        self._ready = False
        self._loop: GLib.MainLoop | None = None
        self._conn: Gio.DBusConnection | None = None
        self._thread = threading.Thread(target=self._serve, name=name, daemon=True)

    def start(self, timeout: float = 30):
        self._thread.start()
        with self._cond:
            if not self._cond.wait_for(lambda: self._ready or self._error, timeout):
                raise TimeoutError(f"{self.name} did not come up")
        if self._error:
            raise self._error
        return self

    def stop(self) -> None:
        if self._loop:
            self._loop.get_context().invoke_full(GLib.PRIORITY_DEFAULT, self._loop.quit)
        self._thread.join(10)
        if self._conn:
            self._conn.close_sync(None)

    def _register(self, conn: Gio.DBusConnection) -> None:
        raise NotImplementedError

    def _serve(self) -> None:
        context = GLib.MainContext.new()
        context.push_thread_default()
        try:
            flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                     | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
            self._conn = Gio.DBusConnection.new_for_address_sync(self.bus_address, flags, None, None)
            self._register(self._conn)
            reply = self._conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "RequestName", GLib.Variant("(su)", (self.name, 4)), None,
                                         Gio.DBusCallFlags.NONE, -1, None)
            if reply.unpack()[0] != 1:
                raise RuntimeError(f"{self.name} is owned by someone else")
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
