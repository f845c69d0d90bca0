"""What the long-running benchmarks share: a private desktop (Xvfb, session
bus, home and runtime folders), a small service on the build's origin, and
reading a process tree's memory, descriptors and threads from /proc.

The process helpers and the fake Discord come from the end-to-end harness.
"""
from __future__ import annotations

import dataclasses
import fcntl
import http.server
import os
import re
import shutil
import sys
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path
from typing import Callable

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from procs import AppProcess, end_process, family, start_dbus, start_xvfb  # noqa: E402

__all__ = ["AppProcess", "Desktop", "Service", "Sample", "app_origin", "end_process", "sample_tree",
           "port_lock"]


def app_origin(app: Path, given: str | None = None) -> str:
    """The service origin compiled into app: given, $LUMORA_SERVICE_ORIGIN, or
    the CMake cache of the build folder that holds app."""
    if given:
        return given
    if os.environ.get("LUMORA_SERVICE_ORIGIN"):
        return os.environ["LUMORA_SERVICE_ORIGIN"]
    for folder in (app.parent, *app.parents):
        cache = folder / "CMakeCache.txt"
        if cache.is_file():
            m = re.search(r"^LUMORA_SERVICE_ORIGIN:STRING=(.*)$", cache.read_text(), re.M)
            if m:
                return m.group(1).strip()
    raise SystemExit(f"cannot tell the service origin of {app}; pass --origin")


def add_app_arguments(parser) -> None:
    """--app, --origin and --json, as every benchmark that starts the program takes them."""
    parser.add_argument("--app", default=os.environ.get("LUMORA_BIN", "build/test/lumora"))
    parser.add_argument("--origin", help="the program's service origin (default: from its build folder)")
    parser.add_argument("--json", help="write the figures to this file")


def app_and_origin(parser, args) -> tuple[Path, str]:
    """The program named by --app, checked, and its service origin."""
    app = Path(args.app).resolve()
    if not os.access(app, os.X_OK):
        parser.error(f"{app} is not an executable; build the test configuration first")
    return app, app_origin(app, args.origin)


class port_lock:
    """The end-to-end tests' lock on a loopback port: runs on one port take turns."""

    def __init__(self, port: int):
        self.port = port

    def __enter__(self):
        self._f = open(f"/tmp/lumora-e2e-{self.port}.lock", "w")
        fcntl.flock(self._f, fcntl.LOCK_EX)
        return self

    def __exit__(self, *exc):
        self._f.close()


class Desktop:
    """A private Xvfb, session bus, home and runtime folder; `env` is the
    program's environment."""

    def __init__(self, prefix: str = "lumora-bench-", screen: str = "1600x1000x24"):
        # Sockets live under the runtime folder: keep the path short.
        self.work = Path(tempfile.mkdtemp(prefix=prefix, dir="/tmp"))
        self.runtime = self.work / "rt"
        self.runtime.mkdir(mode=0o700)
        self.home = self.work / "home"
        for sub in (".local/share", ".config", ".cache", "tmp"):
            (self.home / sub).mkdir(parents=True)
        self._procs = []
        try:
            xvfb, self.display = start_xvfb(self.work / "xvfb.log", screen)
            self._procs.append(xvfb)
            bus, self.bus_address = start_dbus(self.runtime / "bus", self.work / "bus.conf", self.work / "dbus.log")
            self._procs.append(bus)
        except BaseException:
            self.stop()
            raise
        self.env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "TMPDIR": str(self.home / "tmp"),
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            "LANG": "C.UTF-8",
        }

    def start_app(self, binary: Path, *args: str, env: dict | None = None) -> AppProcess:
        app = AppProcess([str(binary), *args], {**self.env, **(env or {})}, self.work)
        self._procs.append(app.proc)
        return app

    def stop(self, keep: bool = False) -> None:
        for proc in reversed(self._procs):
            end_process(proc)
        self._procs.clear()
        if not keep:
            shutil.rmtree(self.work, ignore_errors=True)


# A route takes (method, path with query, body) and returns (status, content type, body).
Route = Callable[[str, str, bytes], tuple[int, str, bytes]]


class Service:
    """The service origin on loopback: static files from folders, plus routes."""

    def __init__(self, origin: str):
        parts = urllib.parse.urlsplit(origin)
        self.host, self.port = parts.hostname, parts.port or 80
        self.routes: dict[str, Route] = {}
        self.folders: list[Path] = []
        self._server: http.server.ThreadingHTTPServer | None = None

    def start(self) -> "Service":
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def _handle(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                status, kind, data = service._respond(self.command, self.path, body)
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(data)

            do_GET = do_POST = do_HEAD = _handle

            def log_message(self, *args):
                pass

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        self._server = Server((self.host, self.port), Handler)
        threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
        return self

    def stop(self) -> None:
        if self._server:
            self._server.shutdown()
            self._server.server_close()
            self._server = None

    _TYPES = {".html": "text/html; charset=utf-8", ".js": "application/javascript; charset=utf-8",
              ".css": "text/css; charset=utf-8", ".png": "image/png", ".wav": "audio/wav",
              ".json": "application/json"}

    def _respond(self, method: str, path: str, body: bytes) -> tuple[int, str, bytes]:
        route = urllib.parse.urlsplit(path).path
        if route in self.routes:
            try:
                return self.routes[route](method, path, body)
            except Exception as e:  # a broken route must not hang the page
                return 500, "text/plain", repr(e).encode()
        name = urllib.parse.unquote(route).lstrip("/") or "index.html"
        for folder in self.folders:
            file = (folder / name).resolve()
            if file.is_relative_to(folder.resolve()) and file.is_file():
                return 200, self._TYPES.get(file.suffix, "application/octet-stream"), file.read_bytes()
        return 404, "text/plain", b"not found"


# -- the process tree -----------------------------------------------------------

@dataclasses.dataclass
class Sample:
    kind: str  # "ui", "web", "network" or the command name
    pid: int
    rss: int  # KiB
    pss: int  # KiB
    fds: int
    threads: int
    cpu: float  # seconds of CPU used so far


def _kind(pid: int, ui_pid: int) -> str:
    if pid == ui_pid:
        return "ui"
    try:
        name = Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "?"
    if name.startswith("WebKitWebProces"):
        return "web"
    if name.startswith("WebKitNetworkPr"):
        return "network"
    return name


def read_process(pid: int, kind: str) -> Sample | None:
    try:
        rollup = Path(f"/proc/{pid}/smaps_rollup").read_text()
        status = Path(f"/proc/{pid}/status").read_text()
        fds = len(os.listdir(f"/proc/{pid}/fd"))
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    ticks = stat[stat.rindex(")") + 2:].split()
    cpu = (int(ticks[11]) + int(ticks[12])) / os.sysconf("SC_CLK_TCK")
    field = lambda text, name: int(re.search(rf"^{name}:\s+(\d+)", text, re.M).group(1))  # noqa: E731
    return Sample(kind, pid, field(rollup, "Rss"), field(rollup, "Pss"), fds, field(status, "Threads"), cpu)


def sample_tree(ui_pid: int) -> list[Sample]:
    """Every live process of the program: the UI process and what it started."""
    out = []
    for pid in sorted(family(ui_pid)):
        s = read_process(pid, _kind(pid, ui_pid))
        if s:
            out.append(s)
    return out


def tree_pss(samples: list[Sample], kinds=("ui", "web", "network")) -> int:
    return sum(s.pss for s in samples if s.kind in kinds)


def wait_until(probe, timeout: float, what: str, interval: float = 0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"no {what} within {timeout} s")
        time.sleep(interval)


# -- a Discord client that keeps pace -----------------------------------------

class Discord:
    """The Discord client's IPC socket, for benchmarks: answers the handshake
    and each command (with its nonce, as Discord does), and hands every later
    frame to on_frame(payload bytes, time.time_ns() at its arrival) from the
    connection's own thread. Keeps only counts, so a long run's own memory
    stays flat (the tests' fake records every byte)."""

    def __init__(self, path: Path, on_frame: Callable[[bytes, int], None] | None = None):
        self.path = Path(path)
        self.on_frame = on_frame or (lambda payload, at: None)
        self.connections = 0
        self.frames = 0
        self._listener = None
        self._socks: list = []
        self._lock = threading.Lock()

    def start(self) -> "Discord":
        import socket
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(str(self.path))
        s.listen(16)
        self._listener = s
        threading.Thread(target=self._accept, daemon=True).start()
        return self

    def stop(self) -> None:
        """Goes away as a quitting client does: the socket file and every connection."""
        import socket
        listener, self._listener = self._listener, None
        if listener:
            listener.shutdown(socket.SHUT_RDWR)
            listener.close()
        with self._lock:
            socks, self._socks = self._socks, []
        for s in socks:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()
        try:
            self.path.unlink()
        except FileNotFoundError:
            pass

    def _accept(self) -> None:
        listener = self._listener
        while True:
            try:
                sock, _ = listener.accept()
            except OSError:
                return
            with self._lock:
                self.connections += 1
                self._socks.append(sock)
            threading.Thread(target=self._serve, args=(sock,), daemon=True).start()

    def _serve(self, sock) -> None:
        import json
        import struct
        ready = json.dumps({"cmd": "DISPATCH", "data": {"v": 1}, "evt": "READY", "nonce": None}).encode()
        buf = bytearray()
        handshaken = False
        try:
            while True:
                data = sock.recv(1 << 16)
                at = time.time_ns()
                if not data:
                    break
                buf += data
                while len(buf) >= 8:
                    _, length = struct.unpack_from("<II", buf)
                    if len(buf) < 8 + length:
                        break
                    payload = bytes(buf[8:8 + length])
                    del buf[:8 + length]
                    if not handshaken:
                        handshaken = True
                        sock.sendall(struct.pack("<II", 1, len(ready)) + ready)
                        continue
                    with self._lock:
                        self.frames += 1
                    self.on_frame(payload, at)
                    # Discord answers each command with its nonce; the sender waits for that.
                    try:
                        nonce = json.loads(payload).get("nonce")
                    except ValueError:
                        nonce = None
                    reply = json.dumps({"cmd": "SET_ACTIVITY", "data": None, "evt": None, "nonce": nonce}).encode()
                    sock.sendall(struct.pack("<II", 1, len(reply)) + reply)
        except OSError:
            pass
        finally:
            with self._lock:
                if sock in self._socks:
                    self._socks.remove(sock)
            sock.close()
