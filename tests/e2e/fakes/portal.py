"""The desktop's settings portal (org.freedesktop.portal.Settings on
org.freedesktop.portal.Desktop) on the test's session bus: answers the
appearance namespace's color-scheme, announces changes with SettingChanged
and records which methods were called. No portal runs in the test session."""
from __future__ import annotations

import pytest
from gi.repository import Gio, GLib

from fakes.bus_service import BusService

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
APPEARANCE = "org.freedesktop.appearance"

_INTROSPECTION = Gio.DBusNodeInfo.new_for_xml(f"""
<node>
  <interface name="{SETTINGS}">
    <method name="ReadAll">
      <arg type="as" direction="in"/><arg type="a{{sa{{sv}}}}" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/>
    </method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>""").interfaces[0]

NO_PREFERENCE, DARK, LIGHT = 0, 1, 2


class SettingsPortal(BusService):
    def __init__(self, bus_address: str, color_scheme: int, version: int = 2):
        super().__init__(bus_address, NAME)
        self._scheme = color_scheme
        self._version = version  # 1: the older portal, without ReadOne
        self.calls: list[str] = []

    def _register(self, conn) -> None:
        conn.register_object(PATH, _INTROSPECTION, self._on_call, self._on_get, None)

    def _on_get(self, conn, sender, path, iface, prop):
        return GLib.Variant("u", self._version)

    def _on_call(self, conn, sender, path, iface, method, params, invocation):
        with self._cond:
            self.calls.append(method)
            self._cond.notify_all()
        scheme = GLib.Variant("u", self._scheme)
        if method == "ReadOne" and self._version >= 2 and params.unpack() == (APPEARANCE, "color-scheme"):
            invocation.return_value(GLib.Variant("(v)", (scheme,)))
        elif method == "Read" and params.unpack() == (APPEARANCE, "color-scheme"):
            # Read wraps the value in one more variant.
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", scheme),)))
        elif method in ("Read", "ReadOne") and (method == "Read" or self._version >= 2):
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "no such setting")
        elif method == "ReadAll":
            invocation.return_value(GLib.Variant("(a{sa{sv}})", ({APPEARANCE: {"color-scheme": scheme}},)))
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def set_color_scheme(self, value: int) -> None:
        """The user switches the desktop's style."""
        self._scheme = value
        self._conn.emit_signal(None, PATH, SETTINGS, "SettingChanged",
                               GLib.Variant("(ssv)", (APPEARANCE, "color-scheme", GLib.Variant("u", value))))

    def wait_for_call(self, method: str, timeout: float = 30) -> None:
        with self._cond:
            if not self._cond.wait_for(lambda: method in self.calls, timeout):
                raise TimeoutError(f"no {method} call within {timeout} s; got {self.calls}")


@pytest.fixture
def settings_portal(desktop):
    """Starts the portal with settings_portal(color_scheme, version=2); start it before the program."""
    started = []

    def start(color_scheme: int, version: int = 2) -> SettingsPortal:
        portal = SettingsPortal(desktop.bus_address, color_scheme, version).start()
        started.append(portal)
        return portal

    yield start
    for portal in started:
        portal.stop()
