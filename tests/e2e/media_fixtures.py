"""The site's media page and playerctl, the desktop's media controls."""
from __future__ import annotations

import subprocess

import pytest

from constants import ROOT, TIMEOUT
from fakes.service import Response


@pytest.fixture
def media(service):
    """The site's media page, with the demo's quiet track and the logo as cover."""
    for route, file, kind in (("/media/quiet.wav", ROOT / "demo/media/quiet.wav", "audio/wav"),
                              ("/media/cover.png", ROOT / "icons/128x128.png", "image/png")):
        service.route(route, lambda _r, f=file, k=kind: Response(200, f.read_bytes(), k))
    service.home = "media.html"
    return service


def playerctl(desktop, *args: str) -> str:
    out = subprocess.run(["playerctl", *args], env=desktop.env, capture_output=True, text=True,
                         timeout=TIMEOUT)
    return out.stdout.strip() if out.returncode == 0 else ""
