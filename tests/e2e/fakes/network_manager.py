"""NetworkManager as GLib's network monitor sees it: the State and
Connectivity properties of org.freedesktop.NetworkManager, on a private bus
that the program takes for the system bus."""
from __future__ import annotations

import pytest
from gi.repository import Gio, GLib

from fakes.bus_service import BusService

NAME = "org.freedesktop.NetworkManager"
PATH = "/org/freedesktop/NetworkManager"
ONLINE = {"State": 70, "Connectivity": 4}  # connected globally, full connectivity
OFFLINE = {"State": 20, "Connectivity": 1}  # disconnected, none

_INTROSPECTION = Gio.DBusNodeInfo.new_for_xml(f"""
<node>
  <interface name="{NAME}">
    <property name="State" type="u" access="read"/>
    <property name="Connectivity" type="u" access="read"/>
    <property name="Metered" type="u" access="read"/>
    <signal name="PropertiesChanged"><arg type="a{{sv}}"/></signal>
  </interface>
</node>""").interfaces[0]


class NetworkManager(BusService):
    def __init__(self, bus_address: str, online: bool):
        super().__init__(bus_address, NAME)
        self._values = dict(ONLINE if online else OFFLINE)

    def _register(self, conn) -> None:
        conn.register_object(PATH, _INTROSPECTION, None, self._on_get, None)

    def _on_get(self, conn, sender, path, iface, name):
        if name == "Metered":
            return GLib.Variant("u", 4)  # guess-no
        with self._cond:
            return GLib.Variant("u", self._values[name])

    def set_online(self, online: bool) -> None:
        """Changes the state as NetworkManager announces it: the standard
        property signal, then its own, which GLib's monitor acts on."""
        with self._cond:
            self._values = dict(ONLINE if online else OFFLINE)
        changed = {k: GLib.Variant("u", v) for k, v in self._values.items()}
        self._conn.emit_signal(None, PATH, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                               GLib.Variant("(sa{sv}as)", (NAME, changed, [])))
        self._conn.emit_signal(None, PATH, NAME, "PropertiesChanged", GLib.Variant("(a{sv})", (changed,)))
        self._conn.flush_sync(None)


@pytest.fixture
def offline_network(desktop):
    """A NetworkManager that says there is no network; the program's GLib
    uses it as its network monitor. Request it before launch()."""
    nm = NetworkManager(desktop.bus_address, online=False).start()
    desktop.env["DBUS_SYSTEM_BUS_ADDRESS"] = desktop.bus_address
    desktop.env["GIO_USE_NETWORK_MONITOR"] = "networkmanager"
    yield nm
    nm.stop()
