#!/usr/bin/python3
"""Serves the demo player on loopback: the service origin of `make run`.

Usage: serve.py [PORT]   (default 47800). Prints one line once it listens.
"""
import functools
import http.server
import io
import os
import sys

from byte_range import Unsatisfiable, byte_range


ICONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "icons")


class Handler(http.server.SimpleHTTPRequestHandler):
    def translate_path(self, path):
        # The cover art is the app's logo.
        if path.split("?")[0] == "/media/cover.png":
            return os.path.join(ICONS, "128x128.png")
        # /auth/google and /auth/desktop are pages of their own.
        local = super().translate_path(path)
        if not os.path.exists(local) and os.path.exists(local + ".html"):
            return local + ".html"
        return local

    def send_head(self):
        # WebKit's media player reads the track in ranges and gives up on a
        # server that answers them with the whole file.
        path = self.translate_path(self.path)
        if not os.path.isfile(path):
            return super().send_head()
        size = os.path.getsize(path)
        try:
            wanted = byte_range(self.headers.get("Range"), size)
        except Unsatisfiable:
            self.send_response(416)
            self.send_header("Content-Range", f"bytes */{size}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if wanted is None:
            return super().send_head()
        first, last = wanted
        with open(path, "rb") as f:
            f.seek(first)
            body = f.read(last - first + 1)
        self.send_response(206)
        self.send_header("Content-Type", self.guess_type(path))
        self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        return io.BytesIO(body)

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        self.send_header("Accept-Ranges", "bytes")
        super().end_headers()


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 47800
    handler = functools.partial(Handler, directory=os.path.dirname(os.path.abspath(__file__)))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    print(f"serving on http://127.0.0.1:{port}/", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
