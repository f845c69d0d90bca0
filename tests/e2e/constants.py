"""What every end-to-end module shares: the bound on waits, the build's
settings as ctest passes them, and the colours of the program's own pages."""
from __future__ import annotations

import os
import subprocess
import urllib.parse
from pathlib import Path

TIMEOUT = 30  # seconds; the bound for every wait on the program

# The build's settings; the defaults are those of a plain `make test` build.
ORIGIN = os.environ.get("LUMORA_SERVICE_ORIGIN", "http://127.0.0.1:47801")
PORT = urllib.parse.urlsplit(ORIGIN).port or 80
APP_ID = os.environ.get("LUMORA_APP_ID", "example.lumora.app")

# The web engine the program is built with, (major, minor). Before 2.52 it
# puts a player of its own on the session bus whenever media plays.
WEBKIT = tuple(int(part) for part in subprocess.run(
    ["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True, text=True, check=True).stdout.split(".")[:2])

ROOT = Path(__file__).resolve().parents[2]  # the source tree
E2E = ROOT / "tests/e2e"
SITE = E2E / "site"

# The start, offline and crash pages' colours.
BACKGROUND = (0x0D, 0x0B, 0x10)
ORANGE = (0xFF, 0x55, 0x00)  # the logo and the buttons
WHITE = (0xFF, 0xFF, 0xFF)
