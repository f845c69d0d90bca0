"""Just enough of a window manager for state changes: there is none under
Xvfb, so nothing would act on a client's _NET_WM_STATE requests. This one
applies them to the window's _NET_WM_STATE property (which GTK reads back
as its window state) and records them; `set_state` plays the user
maximising a window from its title bar."""
from __future__ import annotations

import select
import threading

import pytest
from Xlib import X, Xatom
from Xlib.display import Display

ACTIONS = {0: "remove", 1: "add", 2: "toggle"}


class FakeWm:
    def __init__(self, display: str):
        self._d = Display(display)
        self._root = self._d.screen().root
        self._net_wm_state = self._d.intern_atom("_NET_WM_STATE")
        self._lock = threading.Condition(threading.RLock())
        self.requests: list[tuple[int, str, str]] = []  # (window, action, state name)
        self._stop = False
        self._root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self._d.flush()
        self._thread = threading.Thread(target=self._run, name="fake-wm", daemon=True)
        self._thread.start()

    def stop(self) -> None:
        self._stop = True
        self._thread.join(10)
        self._d.close()

    def _run(self) -> None:
        # One Xlib connection is shared with the test thread: the lock guards it.
        while not self._stop:
            select.select([self._d.fileno()], [], [], 0.1)
            with self._lock:
                while self._d.pending_events():
                    ev = self._d.next_event()
                    if ev.type == X.ClientMessage and ev.client_type == self._net_wm_state:
                        action, first, second = ev.data[1][:3]
                        for atom in (first, second):
                            if atom:
                                self._apply(ev.window.id, action, atom)

    def _apply(self, wid: int, action: int, atom: int) -> None:
        window = self._d.create_resource_object("window", wid)
        states = self.states(wid, window)
        on = (atom not in states) if action == 2 else action == 1
        states = [a for a in states if a != atom] + ([atom] if on else [])
        window.change_property(self._net_wm_state, Xatom.ATOM, 32, states)
        self._d.flush()
        self.requests.append((wid, ACTIONS.get(action, str(action)), self._d.get_atom_name(atom)))
        self._lock.notify_all()

    def states(self, wid: int, window=None) -> list[int]:
        window = window or self._d.create_resource_object("window", wid)
        prop = window.get_full_property(self._net_wm_state, Xatom.ATOM)
        return list(prop.value) if prop else []

    def state_names(self, wid: int) -> set[str]:
        with self._lock:
            return {self._d.get_atom_name(a) for a in self.states(wid)}

    def set_state(self, wid: int, *names: str) -> None:
        """Sets the window's states as a window manager would, unasked."""
        window = self._d.create_resource_object("window", wid)
        with self._lock:
            atoms = [self._d.intern_atom(n) for n in names]
            window.change_property(self._net_wm_state, Xatom.ATOM, 32, atoms)
            self._d.flush()

    def wait_for_requests(self, count: int, timeout: float = 30) -> list[tuple[int, str, str]]:
        with self._lock:
            if not self._lock.wait_for(lambda: len(self.requests) >= count, timeout):
                raise TimeoutError(f"{count} state requests expected; got {self.requests}")
            return list(self.requests)


@pytest.fixture
def wm(desktop):
    w = FakeWm(desktop.display)
    yield w
    w.stop()
