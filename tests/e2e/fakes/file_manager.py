"""The desktop's file manager interface (org.freedesktop.FileManager1) on
the test's session bus, recording what it was asked to show. No file
manager runs in the test session."""
from __future__ import annotations

import pytest
from gi.repository import Gio

from fakes.bus_service import BusService

NAME = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/FileManager1"

_INTROSPECTION = Gio.DBusNodeInfo.new_for_xml(f"""
<node>
  <interface name="{NAME}">
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>""").interfaces[0]


class FileManager(BusService):
    def __init__(self, bus_address: str):
        super().__init__(bus_address, NAME)
        self.calls: list[tuple[str, list[str], str]] = []  # (method, uris, startup id)

    def _register(self, conn) -> None:
        conn.register_object(PATH, _INTROSPECTION, self._on_call, None, None)

    def _on_call(self, conn, sender, path, iface, method, params, invocation):
        uris, startup_id = params.unpack()
        with self._cond:
            self.calls.append((method, uris, startup_id))
            self._cond.notify_all()
        invocation.return_value(None)

    def wait_for_call(self, timeout: float = 30) -> tuple[str, list[str], str]:
        with self._cond:
            if not self._cond.wait_for(lambda: self.calls, timeout):
                raise TimeoutError(f"the file manager was asked nothing within {timeout} s")
            return self.calls[0]


@pytest.fixture
def file_manager(desktop):
    server = FileManager(desktop.bus_address).start()
    yield server
    server.stop()
