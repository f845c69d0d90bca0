"""The site's media page and playerctl, the desktop's media controls; a local
service on another port for the covers' tests."""
from __future__ import annotations

import socket
import subprocess
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

from constants import ROOT, TIMEOUT
from fakes.service import Request, Response

COVER = ROOT / "icons/128x128.png"


@pytest.fixture
def media(service):
    """The site's media page, with the demo's quiet track and the logo as cover."""
    for route, file, kind in (("/media/quiet.wav", ROOT / "demo/media/quiet.wav", "audio/wav"),
                              ("/media/cover.png", COVER, "image/png")):
        service.route(route, lambda _r, f=file, k=kind: Response(200, f.read_bytes(), k))
    service.home = "media.html"
    return service


def playerctl(desktop, *args: str) -> str:
    out = subprocess.run(["playerctl", *args], env=desktop.env, capture_output=True, text=True,
                         timeout=TIMEOUT)
    return out.stdout.strip() if out.returncode == 0 else ""


class OtherServer:
    """A local service on another loopback port (127.0.0.1 and, when it can,
    [::1]): it answers /cover.png with the logo, without CORS headers, and
    records every request it sees."""

    def __init__(self):
        self.requests: list[Request] = []
        self._lock = threading.Lock()
        self._servers: list[ThreadingHTTPServer] = []
        handler = self._handler()
        self._servers.append(_Server4(("127.0.0.1", 0), handler))
        self.port = self._servers[0].server_address[1]
        try:
            self._servers.append(_Server6(("::1", self.port), handler))
        except OSError:
            pass
        for server in self._servers:
            threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()

    def _handler(self):
        owner = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                with owner._lock:
                    owner.requests.append(Request(self.command, self.path, dict(self.headers.items()), b"",
                                                  time.monotonic()))
                found = self.path.split("?")[0] == "/cover.png"
                body = COVER.read_bytes() if found else b"not found"
                self.send_response(200 if found else 404)
                self.send_header("Content-Type", "image/png" if found else "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            do_HEAD = do_POST = do_OPTIONS = do_GET

            def log_message(self, format, *args):
                pass

        return Handler

    def close(self) -> None:
        for server in self._servers:
            server.shutdown()
            server.server_close()


class _Server4(ThreadingHTTPServer):
    daemon_threads = True


class _Server6(ThreadingHTTPServer):
    address_family = socket.AF_INET6
    daemon_threads = True

    def server_bind(self):
        self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()


@pytest.fixture
def other_server():
    """OtherServer: a local service that no cover may reach from the program."""
    server = OtherServer()
    yield server
    server.close()
