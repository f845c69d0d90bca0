#!/usr/bin/python3
"""Serves the demo player on loopback: the service origin of `make run`.

Usage: serve.py [PORT]   (default 47800). Prints one line once it listens.
"""
import functools
import http.server
import os
import sys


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

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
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
