"""Helpers for the bridge tests: the scenario page and the bridge's own
script files served to it."""
from __future__ import annotations

import json
import urllib.parse
from pathlib import Path

from constants import ROOT, TIMEOUT
from fakes.service import Response

SCRIPTS = ROOT / "src/bridge/scripts"
# What the program writes into the scripts, for a copy run outside it.
PLACEHOLDERS = {
    "__LUMORA_INVOKE_KEY__": json.dumps("sandbox-key"),
    "__LUMORA_KEY_ORIGINS__": "[window.location.origin]",
    "__LUMORA_WINDOW_LABEL__": json.dumps("main"),
    "__LUMORA_WEBVIEW_LABEL__": json.dumps("main"),
}
WRONG_KEY_LINE = "wrong invoke key"


def case_page(case: str, page: str = "bridge/index.html", **params) -> str:
    """The path of a scenario page (relative to the service root)."""
    return f"{page}?" + urllib.parse.urlencode({"case": case, **params})


def calls_page(*calls, page: str = "bridge/index.html") -> str:
    """A page that invokes each (cmd, payload) in turn and reports how it settled."""
    return case_page("invoke", page, calls=json.dumps([list(c) for c in calls]))


def result(service, case: str, timeout: float = TIMEOUT) -> dict:
    r = service.wait_for_record(timeout, event="result", case=case)
    assert "crashed" not in r, r["crashed"]
    return r


def serve_scripts(service) -> None:
    """Serves src/bridge/scripts/*.js at /bridge/scripts/, placeholders filled."""
    for path in SCRIPTS.glob("*.js"):
        text = path.read_text()
        for name, value in PLACEHOLDERS.items():
            text = text.replace(name, value)
        service.route(f"/bridge/scripts/{path.name}",
                      lambda request, text=text: Response(200, text, "text/javascript; charset=utf-8"))


def wrong_key_lines(app) -> list[str]:
    return [line for line in app.stderr().splitlines() if WRONG_KEY_LINE in line]


class Shot:
    """A screenshot of a window, read back as RGB pixels."""

    def __init__(self, screen, window, path: Path):
        screen.screenshot(path, window)
        data = path.read_bytes()
        # Binary PPM: "P6", width, height, maxval, one whitespace, then samples.
        fields, at = [], 0
        while len(fields) < 4:
            while data[at:at + 1].isspace():
                at += 1
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        assert fields[0] == b"P6", fields[0]
        self.width, self.height, maxval = int(fields[1]), int(fields[2]), int(fields[3])
        self._size = 1 if maxval < 256 else 2  # 16-bit samples: big-endian, keep the high byte
        self._data = data[at + 1:]

    def pixel(self, x: int, y: int) -> tuple[int, int, int]:
        at = (y * self.width + x) * 3 * self._size
        return tuple(self._data[at + i * self._size] for i in range(3))

    def row_runs(self, colour: tuple[int, int, int], x0: int, x1: int) -> list[tuple[int, int]]:
        """(first row, height) of each band of rows that show colour between x0 and x1."""
        found, start = [], None
        for y in range(self.height + 1):
            hit = y < self.height and any(self.pixel(x, y) == colour for x in range(x0, x1))
            if hit and start is None:
                start = y
            elif not hit and start is not None:
                found.append((start, y - start))
                start = None
        return found
