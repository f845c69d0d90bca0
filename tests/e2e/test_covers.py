"""The media player's covers: the desktop process fetches a cover only from
the service's exact origin or takes it from a data:image/* URL; artwork on
another origin is read by the page itself, under the page's CORS, and
reported as data:. Only PNG, JPEG, WebP and GIF bytes are stored, and the
cache folder keeps within its count and byte bounds on every write."""
from __future__ import annotations

import base64
import os
import time
from pathlib import Path
from urllib.parse import unquote, urlencode, urlsplit

import pytest

from constants import APP_ID, ORIGIN, PORT, TIMEOUT
from fakes.service import FOREIGN_HOST, Response
from media_fixtures import COVER
from test_media_controls import PLAYER, call, player
from x11 import wait_until

# The program's bounds (media/media_session.h): kKeptCovers files,
# kCoverCacheBytes in all, kNewCoversPerMinute covers written a minute.
KEPT_COVERS = 200
CACHE_BYTES = 64 << 20
NEW_COVERS_PER_MINUTE = 20

SVG = b'<svg xmlns="http://www.w3.org/2000/svg"><script>alert(document.domain)</script></svg>'
HTML = b"<!doctype html><title>not a cover</title><script>alert(document.domain)</script>"


def data_url(kind: str, body: bytes) -> str:
    return f"data:{kind};base64,{base64.b64encode(body).decode()}"


# (name, the cover's URL ({other}: the other server's port), whether it is stored)
CASES = [
    ("the service's exact origin", ORIGIN + "/media/cover.png", True),
    ("a data: PNG", data_url("image/png", COVER.read_bytes()), True),
    ("another host that lets the page read it", f"http://{FOREIGN_HOST}:{PORT}/media/cover.png", True),
    ("127.0.0.1 on another port", "http://127.0.0.1:{other}/cover.png", False),
    ("localhost on another port", "http://localhost:{other}/cover.png", False),
    ("an SVG with a script", ORIGIN + "/media/cover.svg", False),
    ("a data: SVG with a script", data_url("image/svg+xml", SVG), False),
    ("HTML served as image/png", ORIGIN + "/media/page.png", False),
    ("HTML in a data:image/png", data_url("image/png", HTML), False),
]


def cover_path(meta: dict) -> Path:
    assert meta["mpris:artUrl"].startswith("file:///"), meta
    return Path(unquote(urlsplit(meta["mpris:artUrl"]).path))


def launch_player(launch, bus):
    app = launch()
    wait_until(lambda: bus.owner_pid(PLAYER) == app.pid, TIMEOUT, "our player on the bus")


def wait_cover(bus, title: str) -> dict:
    return wait_until(lambda: (m := player(bus)["Metadata"]).get("xesam:title") == title and m.get("mpris:artUrl")
                      and m, TIMEOUT, f"the cover of {title!r}")


@pytest.mark.parametrize("name, src, stored", CASES, ids=[c[0] for c in CASES])
def test_covers_come_from_the_service_or_through_the_page(name, src, stored, launch, desktop, media, bus,
                                                          other_server):
    media.route("/media/cover.svg", lambda _r: Response(200, SVG, "image/svg+xml"))
    media.route("/media/page.png", lambda _r: Response(200, HTML, "image/png"))
    media.home = "covers.html?" + urlencode({"src": src.format(other=other_server.port)})
    launch_player(launch, bus)
    folder = desktop.cache_home / APP_ID / "covers"
    wait_until(lambda: player(bus)["Metadata"].get("xesam:title") == "case", TIMEOUT, "the track")

    if stored:
        cover = cover_path(wait_cover(bus, "case"))
    else:
        # The next track's cover comes after whatever this one caused.
        call(bus, "Next")
        cover = cover_path(wait_cover(bus, "after"))

    # The desktop process asks nothing of another server: what reaches one is
    # the page's own request, under its CORS (which carries Origin).
    elsewhere = [r for r in media.requests if r.headers.get("Host", "").startswith(FOREIGN_HOST)]
    elsewhere += list(other_server.requests)
    assert all(r.headers.get("Origin") == ORIGIN for r in elsewhere), \
        [(r.path, r.headers) for r in elsewhere if r.headers.get("Origin") != ORIGIN]
    if stored:
        assert cover.read_bytes() == COVER.read_bytes()
    else:
        assert sorted(folder.iterdir()) == [cover], "no file but the next track's cover"


def folder_size(folder: Path) -> tuple[int, int]:
    """Files and bytes in folder."""
    files = [e for e in os.scandir(folder) if e.is_file(follow_symlinks=False)]
    return len(files), sum(e.stat(follow_symlinks=False).st_size for e in files)


def test_a_cover_flood_keeps_the_cache_within_its_bounds(launch, desktop, media, bus):
    # A full cache from earlier runs, past both bounds: 250 covers of 400 KiB.
    folder = desktop.cache_home / APP_ID / "covers"
    folder.mkdir(parents=True, mode=0o700)
    old = time.time() - 86400
    for i in range(250):
        path = folder / f"earlier-{i:03}"
        path.write_bytes(b"\0" * (400 << 10))
        os.utime(path, (old + i, old + i))
    earlier = {p.name for p in folder.iterdir()}

    floods = 300  # one every 20 ms
    media.home = f"covers.html?flood={floods}"
    launch_player(launch, bus)
    most = (0, 0)

    def flooded():
        nonlocal most
        if set(os.listdir(folder)) - earlier:  # from the first cover written on
            files, size = folder_size(folder)
            most = (max(most[0], files), max(most[1], size))
        return player(bus)["Metadata"].get("xesam:title") == f"flood {floods - 1}"

    wait_until(flooded, TIMEOUT, "the last cover of the flood", interval=0.01)
    files, size = folder_size(folder)
    written = len(set(os.listdir(folder)) - earlier)
    print(f"after {floods} covers: {files} files, {size} bytes in the folder ({written} new); "
          f"at most {most[0]} files, {most[1]} bytes")
    assert written >= 1
    assert most[0] <= KEPT_COVERS and most[1] <= CACHE_BYTES, most
    assert files <= KEPT_COVERS and size <= CACHE_BYTES, (files, size)
    assert written <= NEW_COVERS_PER_MINUTE, written
