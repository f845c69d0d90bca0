"""Looking at and driving windows on the test's X display.

There is no window manager under Xvfb: top-level windows are children of the
root window, placed where the program asked, and nothing sends close
requests but us.
"""
from __future__ import annotations

import dataclasses
import os
import subprocess
import time
from pathlib import Path

from Xlib import X, Xutil, error as xerror
from Xlib.display import Display
from Xlib.protocol import event as xevent


@dataclasses.dataclass(frozen=True)
class Geometry:
    x: int
    y: int
    width: int
    height: int


def wait_until(probe, timeout: float = 30, what: str = "a condition", interval: float = 0.05):
    """Polls probe until it returns something truthy; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"no {what} within {timeout} s")
        time.sleep(interval)


class Screen:
    """One X display: finds windows, sends input, takes screenshots."""

    def __init__(self, display: str):
        self.name = display
        self._d = Display(display)
        self._atoms = {}

    def close(self) -> None:
        self._d.close()

    def atom(self, name: str) -> int:
        if name not in self._atoms:
            self._atoms[name] = self._d.intern_atom(name)
        return self._atoms[name]

    @property
    def size(self) -> tuple[int, int]:
        s = self._d.screen()
        return s.width_in_pixels, s.height_in_pixels

    def top_levels(self) -> list[Window]:
        root = self._d.screen().root
        return [Window(self, w.id) for w in root.query_tree().children]

    def find_window(self, title: str, kind: str | None = "NORMAL") -> Window | None:
        """The application window with this title, preferring a viewable one.
        Only windows of that _NET_WM_WINDOW_TYPE count (None: any): GTK also
        names helper windows, such as a status icon's, after the program."""
        found = [w for w in self.top_levels()
                 if w.title() == title and (kind is None or kind in w.types())]
        found.sort(key=lambda w: not w.viewable())
        return found[0] if found else None

    def wait_for_window(self, title: str = "Lumora", timeout: float = 30,
                        kind: str | None = "NORMAL") -> Window:
        """The window once it is shown. WebKit briefly makes a top-level of its
        own that GTK names after the application and never maps."""
        def shown():
            w = self.find_window(title, kind)
            return w if w and w.viewable() else None
        return wait_until(shown, timeout, f"window titled {title!r} shown")

    def server_time(self) -> int:
        """The X server's time now, as a client learns it: from the event
        of a property change it makes itself."""
        probe = self._d.screen().root.create_window(-1, -1, 1, 1, 0, X.CopyFromParent,
                                                    event_mask=X.PropertyChangeMask)
        try:
            probe.change_property(self.atom("LUMORA_TEST_TIME"), self.atom("STRING"), 8, b"")
            self._d.flush()
            while True:
                ev = self._d.next_event()
                if ev.type == X.PropertyNotify and ev.window.id == probe.id:
                    return ev.time
        finally:
            probe.destroy()
            self._d.flush()

    def xdotool(self, *args: str) -> str:
        env = {**os.environ, "DISPLAY": self.name}
        return subprocess.run(["xdotool", *args], env=env, check=True, capture_output=True,
                              text=True, timeout=30).stdout

    def click(self, x: int, y: int, button: int = 1, modifiers: tuple[str, ...] = ()) -> None:
        """A real click at root coordinates, with keys (ctrl, shift, ...) held."""
        # xdotool's --sync waits for the pointer to move, so a move to where it
        # already is would stall the click for xdotool's own 15 s timeout.
        here = self._d.screen().root.query_pointer()
        args = [] if (here.root_x, here.root_y) == (x, y) else ["mousemove", "--sync", str(x), str(y)]
        for key in modifiers:
            args += ["keydown", key]
        args += ["click", str(button)]
        for key in reversed(modifiers):
            args += ["keyup", key]
        self.xdotool(*args)

    def screenshot(self, path: Path, window: Window | None = None) -> Path:
        target = hex(window.id) if window else "root"
        subprocess.run(["import", "-display", self.name, "-window", target, str(path)],
                       check=True, capture_output=True, timeout=60)
        return path

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        """(red, green, blue) on screen at root coordinates x, y."""
        root = self._d.screen().root
        data = root.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF).data
        return data[2], data[1], data[0]  # 24-bit TrueColor, stored BGRX

    def column(self, x: int, y: int, height: int) -> list[tuple[int, int, int]]:
        """(red, green, blue) of each pixel from x, y down, in one request."""
        root = self._d.screen().root
        data = root.get_image(x, y, 1, height, X.ZPixmap, 0xFFFFFFFF).data
        return [(data[i + 2], data[i + 1], data[i]) for i in range(0, 4 * height, 4)]

    def _window(self, wid: int):
        return self._d.create_resource_object("window", wid)


class Window:
    def __init__(self, screen: Screen, wid: int):
        self.screen = screen
        self.id = wid
        self._w = screen._window(wid)

    def __repr__(self) -> str:
        return f"<Window {self.id:#x} {self.title()!r}>"

    def title(self) -> str | None:
        try:
            prop = self._w.get_full_property(self.screen.atom("_NET_WM_NAME"),
                                             self.screen.atom("UTF8_STRING"))
            if prop:
                return prop.value.decode("utf-8", "replace")
            name = self._w.get_wm_name()
            return name.decode("latin-1") if isinstance(name, bytes) else name
        except xerror.XError:
            return None

    def wm_class(self) -> tuple[str, str] | None:
        """(res_name, res_class) of WM_CLASS, what shells match launcher entries by."""
        try:
            return self._w.get_wm_class()
        except xerror.XError:
            return None

    def types(self) -> list[str]:
        """Its _NET_WM_WINDOW_TYPE values without the prefix ("NORMAL", ...)."""
        try:
            prop = self._w.get_full_property(self.screen.atom("_NET_WM_WINDOW_TYPE"), X.AnyPropertyType)
        except xerror.XError:
            return []
        if not prop:
            return []
        names = [self.screen._d.get_atom_name(a) for a in prop.value]
        return [n.removeprefix("_NET_WM_WINDOW_TYPE_") for n in names]

    def geometry(self) -> Geometry:
        """Position on the root window and the window's own size."""
        g = self._w.get_geometry()
        pos = self._w.translate_coords(self.screen._d.screen().root, 0, 0)
        return Geometry(-pos.x, -pos.y, g.width, g.height)

    def min_size(self) -> tuple[int, int] | None:
        """The minimum size the window asks the window manager for."""
        hints = self._w.get_wm_normal_hints()
        if not hints or not hints.flags & Xutil.PMinSize:
            return None
        return hints.min_width, hints.min_height

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        """(red, green, blue) shown at window coordinates x, y."""
        g = self.geometry()
        return self.screen.pixel(g.x + x, g.y + y)

    def column(self, x: int) -> list[tuple[int, int, int]]:
        """What the window shows in its column x, top to bottom."""
        g = self.geometry()
        return self.screen.column(g.x + x, g.y, g.height)

    def viewable(self) -> bool:
        try:
            return self._w.get_attributes().map_state == X.IsViewable
        except xerror.XError:
            return False

    def exists(self) -> bool:
        try:
            self._w.get_attributes()
            return True
        except xerror.XError:
            return False

    def wait_viewable(self, viewable: bool = True, timeout: float = 30) -> None:
        wait_until(lambda: self.viewable() == viewable, timeout,
                   f"window {'shown' if viewable else 'hidden'}")

    def request_close(self) -> None:
        """What a window manager sends when the user clicks the close button."""
        protocols = self.screen.atom("WM_PROTOCOLS")
        delete = self.screen.atom("WM_DELETE_WINDOW")
        msg = xevent.ClientMessage(window=self._w, client_type=protocols,
                                   data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        self._w.send_event(msg, event_mask=X.NoEventMask)
        self.screen._d.flush()

    def supports_delete(self) -> bool:
        protocols = self._w.get_wm_protocols() or []
        return self.screen.atom("WM_DELETE_WINDOW") in protocols

    def click(self, x: int, y: int, button: int = 1, modifiers: tuple[str, ...] = ()) -> None:
        """A real click at window coordinates (the web view fills the window)."""
        g = self.geometry()
        self.screen.click(g.x + x, g.y + y, button, modifiers)


__all__ = ["Screen", "Window", "Geometry", "wait_until"]
