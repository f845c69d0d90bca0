"""The demo service answers byte ranges, which WebKit's media player needs to
keep a looping track playing."""
from __future__ import annotations

import http.client
import socket
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
TRACK = (ROOT / "demo/media/quiet.wav").read_bytes()
SIZE = len(TRACK)


@pytest.fixture(scope="module")
def demo():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    proc = subprocess.Popen([sys.executable, str(ROOT / "demo/serve.py"), str(port)],
                            stdout=subprocess.PIPE, text=True)
    try:
        assert "serving" in proc.stdout.readline()
        yield port
    finally:
        proc.terminate()
        proc.wait(timeout=30)


def get(port, path, headers=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    conn.request("GET", path, headers=headers or {})
    response = conn.getresponse()
    body = response.read()
    conn.close()
    return response, body


@pytest.mark.parametrize("header, first, last", [
    ("bytes=0-", 0, SIZE - 1),
    ("bytes=0-99", 0, 99),
    ("bytes=100-199", 100, 199),
    ("bytes=-100", SIZE - 100, SIZE - 1),
    (f"bytes={SIZE - 10}-{SIZE + 1000}", SIZE - 10, SIZE - 1),
    (f"bytes=-{SIZE * 2}", 0, SIZE - 1),
])
def test_a_range_is_answered_with_its_bytes(demo, header, first, last):
    response, body = get(demo, "/media/quiet.wav", {"Range": header})
    assert response.status == 206
    assert response.getheader("Content-Range") == f"bytes {first}-{last}/{SIZE}"
    assert response.getheader("Accept-Ranges") == "bytes"
    assert body == TRACK[first:last + 1]
    assert response.getheader("Content-Type") in ("audio/wav", "audio/x-wav")


@pytest.mark.parametrize("header", [None, "bytes=5-2", "bytes=0-1,4-5", "items=0-1", "bytes=-"])
def test_no_usable_range_gets_the_whole_body(demo, header):
    response, body = get(demo, "/media/quiet.wav", {"Range": header} if header else {})
    assert response.status == 200
    assert response.getheader("Accept-Ranges") == "bytes"
    assert body == TRACK


@pytest.mark.parametrize("header", [f"bytes={SIZE}-", f"bytes={SIZE + 5}-{SIZE + 9}", "bytes=-0"])
def test_a_range_past_the_end_is_unsatisfiable(demo, header):
    response, body = get(demo, "/media/quiet.wav", {"Range": header})
    assert response.status == 416
    assert response.getheader("Content-Range") == f"bytes */{SIZE}"
    assert body == b""


def test_pages_and_the_cover_still_load(demo):
    page, body = get(demo, "/")
    assert page.status == 200 and b"player.js" in body
    cover, body = get(demo, "/media/cover.png", {"Range": "bytes=0-7"})
    assert cover.status == 206 and body == b"\x89PNG\r\n\x1a\n"
