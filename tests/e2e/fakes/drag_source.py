"""Another program's window that the user drags one item from (a file or a
link), as from a file manager or a browser: drag_source_window.py runs on the
test's display, so the drag is a real X11 drag-and-drop (XDND) that the
pointer drives through XTEST."""
from __future__ import annotations

import os
import select
import subprocess
import sys
import time
from pathlib import Path

import pytest

from constants import TIMEOUT
from x11 import wait_until

PROGRAM = Path(__file__).with_name("drag_source_window.py")
# Where the user presses on the source's window (top left, 200 px square).
PRESS = (100, 100)


class DragSource:
    def __init__(self, desktop, uri: str):
        self._screen = desktop.screen
        self._proc = subprocess.Popen([sys.executable, str(PROGRAM), uri], env=desktop.env,
                                      stdout=subprocess.PIPE)
        desktop.own(self._proc)
        self._pending = b""
        self._action = 0
        assert self._line() == "ready", "the drag source did not show"

    def _line(self, timeout: float = TIMEOUT) -> str | None:
        """The source's next line, or None when it says nothing in time.
        Read unbuffered: select must see every line that is not read yet."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self._pending:
            ready, _, _ = select.select([self._proc.stdout], [], [], max(0, deadline - time.monotonic()))
            if not ready:
                return None
            chunk = os.read(self._proc.stdout.fileno(), 4096)
            assert chunk, "the drag source ended"
            self._pending += chunk
        line, self._pending = self._pending.split(b"\n", 1)
        if line.startswith(b"action "):
            self._action = int(line.split()[1])
        return line.decode()

    def _accepted(self) -> bool:
        """Whether the window under the drag last said it would take a drop."""
        while self._line(0) is not None:
            pass
        return self._action != 0

    def drop_on(self, window, x: int, y: int, seen) -> None:
        """Drags the item onto window at x, y and drops it there. Moves on in
        small steps until seen() is true and the window says it takes the
        drop: WebKit shows a drag to the page only once it holds the drag's
        data and only on a move after that, and a release before the window
        answers drops nothing."""
        self._action = 0
        g = window.geometry()
        tx, ty = g.x + x, g.y + y
        assert not (g.x <= PRESS[0] < g.x + g.width and g.y <= PRESS[1] < g.y + g.height), \
            "the window covers the drag source"
        # Past GTK's drag threshold first, then onto the window.
        self._screen.xdotool("mousemove", "--sync", *map(str, PRESS), "mousedown", "1",
                             "mousemove", "--sync", str(PRESS[0] + 40), str(PRESS[1] + 40),
                             "mousemove", "--sync", str(tx), str(ty))
        step = [0]

        def moved_and_seen():
            step[0] += 1
            self._screen.xdotool("mousemove", "--sync", str(tx + step[0] % 20), str(ty + step[0] % 20))
            return seen() and self._accepted()
        wait_until(moved_and_seen, TIMEOUT, "the page to see the drag and the window to take it", interval=0.1)
        self._screen.xdotool("mouseup", "1")
        wait_until(lambda: self._line(1) == "ended", TIMEOUT, "the drag to end")


@pytest.fixture
def drag_source(desktop):
    """drag_source(uri) starts another program's window that offers uri to drag."""
    return lambda uri: DragSource(desktop, uri)
