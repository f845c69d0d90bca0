"""Just enough of a window manager for state changes: there is none under
Xvfb, so nothing would act on a client's _NET_WM_STATE requests. This one
applies them to the window's _NET_WM_STATE property (which GTK reads back
as its window state) and records them; `set_state` plays the user
maximising a window from its title bar, `minimise` the user minimising it.

It also acts on activation as a window manager does (a _NET_ACTIVE_WINDOW
request restores, raises and focuses the window; it is recorded with its
source and timestamp) and records the startup-notification messages that
clients broadcast. Clients send _NET_ACTIVE_WINDOW only to a window manager
that says it supports it: the `activating_wm` fixture says so."""
from __future__ import annotations

import select
import threading

import pytest
from Xlib import X, Xatom
from Xlib.display import Display

ACTIONS = {0: "remove", 1: "add", 2: "toggle"}
NORMAL_STATE, ICONIC_STATE = 1, 3


class FakeWm:
    def __init__(self, display: str, supported: tuple[str, ...] = ()):
        self._d = Display(display)
        self._root = self._d.screen().root
        atom = self._d.intern_atom
        self._net_wm_state = atom("_NET_WM_STATE")
        self._hidden = atom("_NET_WM_STATE_HIDDEN")
        self._active_window = atom("_NET_ACTIVE_WINDOW")
        self._change_state = atom("WM_CHANGE_STATE")
        self._wm_state = atom("WM_STATE")
        self._startup_begin = atom("_NET_STARTUP_INFO_BEGIN")
        self._startup_more = atom("_NET_STARTUP_INFO")
        self._lock = threading.Condition(threading.RLock())
        self.requests: list[tuple[int, str, str]] = []  # (window, action, state name)
        self.activations: list[tuple[int, int, int]] = []  # (window, source, timestamp)
        self.startup_messages: list[str] = []
        self._startup_parts: dict[int, bytes] = {}
        self._stop = False
        self._root.change_attributes(event_mask=X.SubstructureNotifyMask | X.PropertyChangeMask)
        if supported:
            self._advertise(supported)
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
                    if ev.type != X.ClientMessage:
                        continue
                    if ev.client_type == self._net_wm_state:
                        action, first, second = ev.data[1][:3]
                        for atom in (first, second):
                            if atom:
                                self._apply(ev.window.id, action, atom)
                    elif ev.client_type == self._active_window:
                        source, timestamp = ev.data[1][:2]
                        self._activate(ev.window.id, source, timestamp)
                    elif ev.client_type == self._change_state and ev.data[1][0] == ICONIC_STATE:
                        self._minimise(ev.window.id)
                    elif ev.client_type in (self._startup_begin, self._startup_more):
                        self._startup_part(ev)

    def _advertise(self, supported: tuple[str, ...]) -> None:
        """The EWMH check window and _NET_SUPPORTED, which clients read before using a hint."""
        check = self._root.create_window(-1, -1, 1, 1, 0, X.CopyFromParent)
        wm_check = self._d.intern_atom("_NET_SUPPORTING_WM_CHECK")
        for w in (self._root, check):
            w.change_property(wm_check, Xatom.WINDOW, 32, [check.id])
        check.change_property(self._d.intern_atom("_NET_WM_NAME"), self._d.intern_atom("UTF8_STRING"), 8,
                              b"fake-wm")
        self._root.change_property(self._d.intern_atom("_NET_SUPPORTED"), Xatom.ATOM, 32,
                                   [self._d.intern_atom(n) for n in supported])

    def _set_wm_state(self, window, state: int) -> None:
        window.change_property(self._wm_state, self._wm_state, 32, [state, X.NONE])

    def _minimise(self, wid: int) -> None:
        window = self._d.create_resource_object("window", wid)
        window.unmap()
        self._set_wm_state(window, ICONIC_STATE)
        window.change_property(self._net_wm_state, Xatom.ATOM, 32,
                               [a for a in self.states(wid, window) if a != self._hidden] + [self._hidden])
        self._d.flush()
        self._lock.notify_all()

    def _activate(self, wid: int, source: int, timestamp: int) -> None:
        window = self._d.create_resource_object("window", wid)
        window.change_property(self._net_wm_state, Xatom.ATOM, 32,
                               [a for a in self.states(wid, window) if a != self._hidden])
        self._set_wm_state(window, NORMAL_STATE)
        window.map()
        window.configure(stack_mode=X.Above)
        self._d.flush()
        self.activations.append((wid, source, timestamp))
        self._lock.notify_all()

    def _startup_part(self, ev) -> None:
        """Startup-notification messages come in 20-byte parts up to a NUL."""
        key = ev.window.id
        if ev.client_type == self._startup_begin:
            self._startup_parts[key] = b""
        data = self._startup_parts.get(key, b"") + bytes(ev.data[1])
        if b"\0" in data:
            self._startup_parts.pop(key, None)
            self.startup_messages.append(data[:data.index(b"\0")].decode("utf-8", "replace"))
            self._lock.notify_all()
        else:
            self._startup_parts[key] = data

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

    def minimise(self, wid: int) -> None:
        """What a window manager does when the user minimises the window."""
        with self._lock:
            self._minimise(wid)

    def wait_for(self, probe, timeout: float = 30, what: str = "a condition"):
        """Waits until probe(self) is truthy and returns its value."""
        with self._lock:
            if not self._lock.wait_for(lambda: probe(self), timeout):
                raise TimeoutError(f"no {what}; activations {self.activations}, "
                                   f"startup messages {self.startup_messages}")
            return probe(self)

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


@pytest.fixture
def activating_wm(desktop):
    """A window manager that tells clients it acts on _NET_ACTIVE_WINDOW."""
    w = FakeWm(desktop.display, supported=("_NET_ACTIVE_WINDOW", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"))
    yield w
    w.stop()
