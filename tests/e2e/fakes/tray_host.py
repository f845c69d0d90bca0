"""A tray host, as a desktop panel runs one: it owns
org.kde.StatusNotifierWatcher on the test's session bus, records the items
that register, reads an item's menu over com.canonical.dbusmenu and clicks
its entries the way a panel does.

The watcher serves from a thread of its own; the test thread reads and
clicks with blocking calls on the same connection.
"""
from __future__ import annotations

import time

import pytest
from gi.repository import Gio, GLib

from fakes.bus_service import BusService

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
DEFAULT_ITEM_PATH = "/StatusNotifierItem"

_INTROSPECTION = Gio.DBusNodeInfo.new_for_xml(f"""
<node>
  <interface name="{WATCHER}">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>""").interfaces[0]


class TrayItem:
    """One registered item: its bus name and object path."""

    def __init__(self, host: "TrayHost", service: str, path: str):
        self.host, self.service, self.path = host, service, path

    @property
    def key(self) -> str:
        return self.service + self.path

    def prop(self, name: str):
        reply = self.host._call(self.service, self.path, "org.freedesktop.DBus.Properties", "Get",
                                GLib.Variant("(ss)", (ITEM, name)))
        return reply.unpack()[0]

    def menu_path(self) -> str:
        return self.prop("Menu")

    def layout(self) -> list[dict]:
        """The menu's top-level entries that the panel would show:
        [{"id": int, "label": str, "props": {...}}, ...] in order."""
        _, (_, _, children) = self.host._call(
            self.service, self.menu_path(), MENU, "GetLayout",
            GLib.Variant("(iias)", (0, -1, []))).unpack()
        entries = []
        for child_id, props, _ in children:
            if props.get("visible", True):
                entries.append({"id": child_id, "label": props.get("label", ""), "props": props})
        return entries

    def labels(self) -> list[str]:
        return [e["label"] for e in self.layout()]

    def wait_for_labels(self, count: int, timeout: float = 30) -> list[str]:
        """The labels, once the menu has at least count entries."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                labels = self.labels()
            except GLib.Error:
                labels = []  # the item may register before its menu is exported
            if len(labels) >= count or time.monotonic() > deadline:
                return labels
            time.sleep(0.05)

    def click(self, label: str) -> None:
        """Clicks the entry with this label, as a panel does on a mouse click."""
        for entry in self.layout():
            if entry["label"] == label:
                self.host._call(self.service, self.menu_path(), MENU, "Event",
                                GLib.Variant("(isvu)", (entry["id"], "clicked", GLib.Variant("i", 0),
                                                        int(time.time()) & 0xFFFFFFFF)))
                return
        raise KeyError(f"no menu entry labelled {label!r}")


class TrayHost(BusService):
    def __init__(self, bus_address: str, host_registered: bool = True):
        super().__init__(bus_address, WATCHER)
        self.host_registered = host_registered  # a watcher whose panel is gone answers False
        self._items: list[TrayItem] = []
        self._gone: list[str] = []

    def _register(self, conn) -> None:
        conn.register_object(WATCHER_PATH, _INTROSPECTION, self._on_call, self._on_get, None)
        conn.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                              "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE, self._on_owner_changed)

    # -- the watcher ---------------------------------------------------------
    def _on_call(self, conn, sender, path, iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            arg = params.unpack()[0]
            # Items pass either their object path (the bus name is the sender)
            # or a bus name (the object is at the default path).
            service, obj = (sender, arg) if arg.startswith("/") else (arg, DEFAULT_ITEM_PATH)
            item = TrayItem(self, service, obj)
            with self._cond:
                self._items = [i for i in self._items if i.key != item.key] + [item]
                self._cond.notify_all()
            invocation.return_value(None)
            conn.emit_signal(None, WATCHER_PATH, WATCHER, "StatusNotifierItemRegistered",
                             GLib.Variant("(s)", (item.key,)))
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def _on_get(self, conn, sender, path, iface, name):
        if name == "RegisteredStatusNotifierItems":
            with self._cond:
                return GLib.Variant("as", [i.key for i in self._items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", self.host_registered)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def _on_owner_changed(self, conn, sender, path, iface, signal, params):
        name, _, new_owner = params.unpack()
        if new_owner:
            return
        with self._cond:
            gone = [i for i in self._items if i.service == name]
            self._items = [i for i in self._items if i.service != name]
            self._gone += [i.key for i in gone]
            self._cond.notify_all()
        for item in gone:
            conn.emit_signal(None, WATCHER_PATH, WATCHER, "StatusNotifierItemUnregistered",
                             GLib.Variant("(s)", (item.key,)))

    # -- for tests -------------------------------------------------------------
    @property
    def items(self) -> list[TrayItem]:
        with self._cond:
            return list(self._items)

    def wait_for_item(self, timeout: float = 30) -> TrayItem:
        with self._cond:
            if not self._cond.wait_for(lambda: self._items, timeout):
                raise TimeoutError("no tray item registered")
            return self._items[-1]

    def wait_until_gone(self, item: TrayItem, timeout: float = 30) -> bool:
        with self._cond:
            return self._cond.wait_for(lambda: item.key in self._gone, timeout)

    def _call(self, service, path, iface, method, params):
        return self._conn.call_sync(service, path, iface, method, params, None, Gio.DBusCallFlags.NONE, 10000,
                                    None)


@pytest.fixture
def tray_host(desktop):
    """A panel's tray on the test's session bus; start it before the program."""
    host = TrayHost(desktop.bus_address).start()
    yield host
    host.stop()
