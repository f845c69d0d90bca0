"""The test service: the program's service origin on loopback.

It serves tests/e2e/site, answers "/" with the page the test chose
(`service.home`), remembers every request it saw, and stores what pages
post to /record so tests can wait on what a page observed.
"""
from __future__ import annotations

import dataclasses
import importlib.util
import json
import mimetypes
import socket
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path
from typing import Callable

# The demo's byte ranges: WebKit's media player stops a track whose server
# answers a range with the whole body.
_spec = importlib.util.spec_from_file_location(
    "byte_range", Path(__file__).resolve().parents[3] / "demo" / "byte_range.py")
byte_range = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(byte_range)


@dataclasses.dataclass
class Request:
    method: str
    path: str  # with the query, as sent
    headers: dict
    body: bytes
    at: float  # time.monotonic()

    @property
    def route(self) -> str:
        return urllib.parse.urlsplit(self.path).path

    @property
    def query(self) -> dict:
        return urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)


@dataclasses.dataclass
class Response:
    status: int = 200
    body: bytes | str = b""
    content_type: str = "text/html; charset=utf-8"
    headers: dict = dataclasses.field(default_factory=dict)


# A route handler takes the request and returns the response to send.
Handler = Callable[[Request], Response]

FOREIGN_HOST = "127.0.0.2"

CORS = {
    "Access-Control-Allow-Origin": "*",
    "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
    "Access-Control-Allow-Headers": "*",
}


class TestService:
    def __init__(self, site: Path, host: str = "127.0.0.1", port: int = 47801):
        self.site = Path(site).resolve()
        self.host = host
        self.port = port
        # The page answered at "/"; with a query ("nav.html?go=...") "/"
        # redirects to it.
        self.home = "blank.html"
        self._lock = threading.Condition()
        self._requests: list[Request] = []
        self._records: list[dict] = []
        self._routes: dict[str, Handler] = {}
        self._servers: list[ThreadingHTTPServer] = []
        self._threads: list[threading.Thread] = []

    # -- lifecycle ---------------------------------------------------------
    def start(self) -> None:
        self._servers.append(_make_server(socket.AF_INET, self.host, self.port, self))
        # A second loopback host, outside what the program allows: a page that
        # wrongly got there would load and say so.
        self._servers.append(_make_server(socket.AF_INET, FOREIGN_HOST, self.port, self))
        # The page may also be loaded as http://localhost:47801, which can
        # resolve to ::1 first.
        try:
            self._servers.append(_make_server(socket.AF_INET6, "::1", self.port, self))
        except OSError:
            pass
        for server in self._servers:
            t = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                                 name=f"service-{server.server_address[0]}", daemon=True)
            t.start()
            self._threads.append(t)

    def stop(self) -> None:
        for server in self._servers:
            server.shutdown()
            server.server_close()
        for t in self._threads:
            t.join(timeout=10)
        self._servers.clear()
        self._threads.clear()

    @property
    def origin(self) -> str:
        return f"http://{self.host}:{self.port}"

    @property
    def foreign_origin(self) -> str:
        return f"http://{FOREIGN_HOST}:{self.port}"

    @property
    def has_ipv6(self) -> bool:
        return any(s.address_family == socket.AF_INET6 for s in self._servers)

    # -- what tests use ----------------------------------------------------
    def route(self, path: str, handler: Handler) -> None:
        """Answers requests for path (without query) with handler."""
        with self._lock:
            self._routes[path] = handler

    @property
    def requests(self) -> list[Request]:
        with self._lock:
            return list(self._requests)

    @property
    def records(self) -> list[dict]:
        with self._lock:
            return list(self._records)

    def request_lines(self) -> list[str]:
        return [f"{r.method} {r.path}" for r in self.requests]

    def wait_for(self, predicate: Callable[[list[dict]], object], timeout: float = 30,
                 what: str = "") -> object:
        """Waits until predicate(records) is truthy and returns its value."""
        return self._wait(lambda: predicate(list(self._records)), timeout,
                          what or "a page record", lambda: self._records)

    def wait_for_record(self, timeout: float = 30, **fields) -> dict:
        """Waits for a record whose fields include all of fields; returns it."""
        def match(recs):
            return next((r for r in recs if all(r.get(k) == v for k, v in fields.items())), None)
        return self.wait_for(match, timeout, what=f"a record with {fields}")

    def wait_for_request(self, predicate: Callable[[Request], bool], timeout: float = 30,
                         what: str = "") -> Request:
        def match():
            return next((r for r in self._requests if predicate(r)), None)
        return self._wait(match, timeout, what or "a request",
                          lambda: [f"{r.method} {r.path}" for r in self._requests])

    def _wait(self, probe, timeout, what, seen):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                value = probe()
                if value:
                    return value
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no {what} within {timeout} s; "
                                       f"last seen: {seen()[-20:]!r}")
                self._lock.wait(left)

    # -- what the handler calls --------------------------------------------
    def _note(self, request: Request) -> None:
        with self._lock:
            self._requests.append(request)
            self._lock.notify_all()

    def _add_record(self, record) -> None:
        with self._lock:
            self._records.append(record)
            self._lock.notify_all()

    def _respond(self, request: Request) -> Response:
        if request.method == "OPTIONS":
            return Response(204, content_type="text/plain")
        if request.route == "/record" and request.method == "POST":
            try:
                record = json.loads(request.body.decode("utf-8"))
            except (UnicodeDecodeError, json.JSONDecodeError) as e:
                return Response(400, f"bad record: {e}", "text/plain")
            self._add_record(record)
            return Response(204, content_type="text/plain")
        with self._lock:
            handler = self._routes.get(request.route)
            home = self.home
        if handler:
            return handler(request)
        if request.route == "/" and "?" in home:
            # A page that takes a query is reached by a same-origin redirect.
            return Response(302, "", "text/plain", {"Location": "/" + home})
        name = home if request.route == "/" else urllib.parse.unquote(request.route).lstrip("/")
        file = (self.site / name).resolve()
        if not file.is_relative_to(self.site) or not file.is_file():
            return Response(404, "not found", "text/plain")
        kind = mimetypes.guess_type(file.name)[0] or "application/octet-stream"
        if kind.startswith("text/") or kind in ("application/javascript", "application/json"):
            kind += "; charset=utf-8"
        data = file.read_bytes()
        if kind.endswith("charset=utf-8"):
            # Pages name the default port; this run's service may listen elsewhere.
            data = data.replace(b":47801", f":{self.port}".encode())
        return Response(200, data, kind)


def _make_server(family, host, port, service: TestService) -> ThreadingHTTPServer:
    class Server(ThreadingHTTPServer):
        address_family = family
        daemon_threads = True
        allow_reuse_address = True

        def server_bind(self):
            if family == socket.AF_INET6:
                self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
            super().server_bind()

    return Server((host, port), _handler_for(service))


def _handler_for(service: TestService):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def _handle(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            request = Request(self.command, self.path, dict(self.headers.items()), body,
                              time.monotonic())
            service._note(request)
            try:
                response = service._respond(request)
            except Exception as e:  # a broken route must not hang the page
                response = Response(500, f"route failed: {e!r}", "text/plain")
            data = response.body.encode() if isinstance(response.body, str) else response.body
            status, extra = response.status, {}
            if status == 200 and self.command in ("GET", "HEAD"):
                extra["Accept-Ranges"] = "bytes"
                try:
                    wanted = byte_range.byte_range(self.headers.get("Range"), len(data))
                except byte_range.Unsatisfiable:
                    status, extra["Content-Range"], data = 416, f"bytes */{len(data)}", b""
                else:
                    if wanted:
                        first, last = wanted
                        status, extra["Content-Range"] = 206, f"bytes {first}-{last}/{len(data)}"
                        data = data[first:last + 1]
            self.send_response(status)
            headers = {"Content-Type": response.content_type, "Cache-Control": "no-store",
                       "Content-Length": str(len(data)), **CORS, **extra, **response.headers}
            for k, v in headers.items():
                self.send_header(k, v)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(data)

        do_GET = do_POST = do_PUT = do_HEAD = do_OPTIONS = do_DELETE = _handle

        def log_message(self, format, *args):
            pass

    return Handler
