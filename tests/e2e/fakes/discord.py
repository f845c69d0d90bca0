"""A fake Discord client: the IPC socket the program's presence worker talks to.

It listens on $XDG_RUNTIME_DIR/discord-ipc-0 of the test's desktop, answers
the handshake and each command (with the command's nonce, as Discord does),
and records every frame byte for byte. Like the real client it
reads a frame's header and payload in one read and notes a frame that came
in pieces. `replies` makes it misbehave on later connections.

conftest.py registers this module's fixtures: a test asks for the `discord`
fixture before the program starts (or starts a `FakeDiscord` itself later to
play a client that appears late).
"""
from __future__ import annotations

import dataclasses
import json
import os
import select
import socket
import struct
import threading
import time
from pathlib import Path
from typing import Callable

import pytest

HANDSHAKE, FRAME, CLOSE = 0, 1, 2
READY = json.dumps({"cmd": "DISPATCH", "data": {"v": 1}, "evt": "READY", "nonce": None}).encode()

# Handshake answers for `replies`.
NORMAL = "normal"
EMPTY = "empty"                  # length 0
NOT_JSON = "not-json"
HUGE = "huge"                    # declares 4 GiB - 1, sends nothing more
CLOSE_ON_ACCEPT = "close-on-accept"
CLOSE_AFTER_HANDSHAKE = "close-after-handshake"
SILENT = "silent"                # reads everything, never answers: alive but frozen
CLOSE_BEFORE_REPLY = "close-before-reply"  # takes the first command, hangs up unanswered


@dataclasses.dataclass
class Frame:
    opcode: int
    payload: bytes
    raw: bytes
    whole: bool  # header and payload arrived in one read

    def json(self):
        return json.loads(self.payload.decode("utf-8"))


@dataclasses.dataclass
class Connection:
    frames: list[Frame] = dataclasses.field(default_factory=list)
    ended: bool = False
    peer_closed: bool = False


class FakeDiscord:
    def __init__(self, path: Path):
        self.path = Path(path)
        self._cond = threading.Condition()
        self._plan: list[str] = []
        self._conns: list[Connection] = []
        self._thread: threading.Thread | None = None
        self._listener: socket.socket | None = None
        self._wake_r, self._wake_w = os.pipe()
        self._live: dict = {}

    # -- lifecycle -----------------------------------------------------------
    def start(self) -> "FakeDiscord":
        self.path.parent.mkdir(parents=True, exist_ok=True)
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(str(self.path))
        s.listen(16)
        self._listener = s
        self._thread = threading.Thread(target=self._loop, name="fake-discord", daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        if self._thread:
            os.write(self._wake_w, b"q")
            self._thread.join(timeout=10)
            self._thread = None
        if self._listener:
            self._listener.close()
            self._listener = None
        try:
            self.path.unlink()
        except FileNotFoundError:
            pass
        for fd in (self._wake_r, self._wake_w):
            try:
                os.close(fd)
            except OSError:
                pass

    # -- what tests use ------------------------------------------------------
    def hang_up_all(self) -> None:
        """Closes every client connection, as a Discord that quits does."""
        with self._cond:
            for sock in list(self._live):
                try:
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def replies(self, *answers: str) -> None:
        """Handshake answers for the next connections, in order; then NORMAL."""
        with self._cond:
            self._plan.extend(answers)

    @property
    def connections(self) -> list[Connection]:
        with self._cond:
            return [dataclasses.replace(c, frames=list(c.frames)) for c in self._conns]

    def frames(self, opcode: int | None = None) -> list[Frame]:
        return [f for c in self.connections for f in c.frames if opcode is None or f.opcode == opcode]

    def commands(self) -> list[dict]:
        """Every SET_ACTIVITY command object received, in order."""
        return [f.json() for f in self.frames(FRAME)]

    def wait_for(self, predicate: Callable[["FakeDiscord"], object], timeout: float = 30,
                 what: str = "the fake Discord client to see something"):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                value = predicate(self)
                if value:
                    return value
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"{what}: nothing within {timeout} s; "
                                       f"frames: {[f.raw for f in self.frames()]!r}")
                self._cond.wait(left)

    def wait_for_commands(self, n: int, timeout: float = 30) -> list[dict]:
        self.wait_for(lambda d: len(d.commands()) >= n, timeout, f"{n} SET_ACTIVITY commands")
        return self.commands()

    # -- the server ----------------------------------------------------------
    def _loop(self) -> None:
        live: dict[socket.socket, tuple[Connection, str, bytearray, list]] = self._live
        try:
            while True:
                ready, _, _ = select.select([self._wake_r, self._listener, *live], [], [])
                if self._wake_r in ready:
                    return
                if self._listener in ready:
                    self._accept(live)
                for sock in [r for r in ready if r in live]:
                    self._serve(sock, live)
        finally:
            for sock in live:
                sock.close()

    def _accept(self, live) -> None:
        sock, _ = self._listener.accept()
        with self._cond:
            answer = self._plan.pop(0) if self._plan else NORMAL
            conn = Connection()
            self._conns.append(conn)
            if answer == CLOSE_ON_ACCEPT:
                sock.close()
                conn.ended = True
            else:
                live[sock] = (conn, answer, bytearray(), [False])
            self._cond.notify_all()

    def _serve(self, sock, live) -> None:
        conn, answer, buf, answered = live[sock]
        try:
            data = sock.recv(1 << 16)
        except OSError:
            data = b""
        with self._cond:
            if not data:
                conn.ended = conn.peer_closed = True
                sock.close()
                del live[sock]
                self._cond.notify_all()
                return
            fresh = len(buf)
            buf.extend(data)
            at = 0
            hang_up = False
            while len(buf) - at >= 8:
                opcode, length = struct.unpack_from("<II", buf, at)
                if len(buf) - at - 8 < length:
                    break
                raw = bytes(buf[at:at + 8 + length])
                conn.frames.append(Frame(opcode, raw[8:], raw, at >= fresh))
                at += 8 + length
                if not answered[0]:
                    answered[0] = True
                    hang_up = self._answer(sock, answer)
                elif opcode == FRAME:
                    hang_up = self._answer_command(sock, answer, raw[8:])
                if hang_up:
                    break
            del buf[:at]
            if hang_up:
                conn.ended = True
                sock.close()
                del live[sock]
            self._cond.notify_all()

    @staticmethod
    def _answer_command(sock, answer: str, payload: bytes) -> bool:
        """Discord's reply carries the command's nonce; True when the connection ends here."""
        if answer == SILENT:
            return False
        if answer == CLOSE_BEFORE_REPLY:
            return True
        try:
            nonce = json.loads(payload).get("nonce")
        except ValueError:
            nonce = None
        reply = json.dumps({"cmd": "SET_ACTIVITY", "data": None, "evt": None, "nonce": nonce}).encode()
        try:
            sock.sendall(struct.pack("<II", FRAME, len(reply)) + reply)
        except OSError:
            return True
        return False

    @staticmethod
    def _answer(sock, answer: str) -> bool:
        """Sends the handshake answer; True when the connection ends here."""
        def frame(opcode, payload, length=None):
            return struct.pack("<II", opcode, len(payload) if length is None else length) + payload
        if answer == SILENT:
            return False
        try:
            if answer == EMPTY:
                sock.sendall(frame(FRAME, b""))
            elif answer == NOT_JSON:
                sock.sendall(frame(FRAME, b"not json"))
            elif answer == HUGE:
                sock.sendall(frame(FRAME, b"", 0xFFFFFFFF))
            else:
                if answer == CLOSE_AFTER_HANDSHAKE:
                    # Reading ends first, so even a quick next write fails.
                    sock.shutdown(socket.SHUT_RD)
                sock.sendall(frame(FRAME, READY))
        except OSError:
            return True
        return answer == CLOSE_AFTER_HANDSHAKE


@pytest.fixture
def discord(desktop):
    """The fake Discord client, listening before the program starts."""
    fake = FakeDiscord(Path(desktop.runtime_dir) / "discord-ipc-0").start()
    yield fake
    fake.stop()
