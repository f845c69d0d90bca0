"""The page's notifications and downloads reach the desktop."""
from __future__ import annotations

import dataclasses
import urllib.parse

import gi
import pytest

gi.require_version("Pango", "1.0")
from gi.repository import Pango  # noqa: E402

from constants import PORT, TIMEOUT  # noqa: E402
from fakes.service import Response  # noqa: E402
from pages import nav_page  # noqa: E402
from x11 import wait_until  # noqa: E402

SONG = b"ID3\x03\x00" + bytes(range(256)) * 40

# What the program lets a page show: five notifications per ten seconds, a
# title of 200 characters and a body of 1,000.
PAGE_NOTICE_RATE = 5
MAX_TITLE, MAX_BODY = 200, 1000


def click(desktop, x: int, y: int) -> None:
    window = desktop.screen.wait_for_window()
    window.wait_viewable()
    window.click(x, y)


def test_the_service_page_may_notify_without_a_prompt(notifications, launch, service, desktop):
    service.home = "notify.html"
    launch()
    state = service.wait_for_record(TIMEOUT, event="state")
    assert state["permission"] == "granted"
    notifications.wait_for(lambda n: n.body == "de top (load)")
    click(desktop, 600, 100)
    assert service.wait_for_record(TIMEOUT, event="asked")["after"] == "granted"
    shown = notifications.wait_for(lambda n: n.body == "de top (click)")
    assert shown.summary == "Tocando agora"


def test_another_origin_is_refused_without_a_prompt(notifications, launch, service, desktop):
    # localhost is a host the window may show, but not the service's origin.
    service.home = nav_page(f"http://localhost:{PORT}/notify.html?role=other")
    launch()
    assert service.wait_for_record(TIMEOUT, event="state", role="other")["permission"] == "default"
    click(desktop, 600, 100)
    assert service.wait_for_record(TIMEOUT, event="asked", role="other")["after"] == "denied"
    assert notifications.received == []


def test_a_frame_of_another_origin_in_the_service_page_is_refused(notifications, launch, service, desktop):
    frame = f"http://localhost:{PORT}/notify.html?role=frame"
    service.home = "notify.html?" + urllib.parse.urlencode({"frame": frame})
    launch()
    assert service.wait_for_record(TIMEOUT, event="state", role="frame")["permission"] == "default"
    click(desktop, 100, 500)
    assert service.wait_for_record(TIMEOUT, event="asked", role="frame")["after"] == "denied"
    notifications.wait_for(lambda n: n.body == "de top (load)")
    assert [n.body for n in notifications.received] == ["de top (load)"]


def shown_by_a_markup_daemon(markup: str) -> str:
    """The text a notification daemon that renders markup shows."""
    ok, _, text, _ = Pango.parse_markup(markup, -1, "\0")
    assert ok
    return text


@pytest.mark.parametrize("title, body", [
    ("<b>Tocando</b> agora", '<a href="https://evil.example/">Clique aqui</a> & ganhe'),
    ("Rock & Roll", "Faixa 1 < Faixa 2 > Faixa 3, \"aspas\" e 'apóstrofos'"),
], ids=["tags", "characters"])
def test_a_page_notification_reaches_the_desktop_as_plain_text(title, body, notifications, launch, service):
    service.home = "page_notice.html?" + urllib.parse.urlencode({"title": title, "body": body})
    launch()
    service.wait_for_record(TIMEOUT, event="shown")
    shown = notifications.wait_for(lambda n: True)
    assert shown_by_a_markup_daemon(shown.summary) == title
    assert shown_by_a_markup_daemon(shown.body) == body


def test_a_page_notification_still_hears_its_click_and_its_close(notifications, launch, service, desktop):
    service.home = "page_notice.html?" + urllib.parse.urlencode({"title": "Tocando agora", "body": "Faixa 1"})
    launch()
    service.wait_for_record(TIMEOUT, event="shown")
    first = notifications.wait_for(lambda n: True)
    notifications.invoke(notifications.id_of(first), "default")
    service.wait_for_record(TIMEOUT, event="clicked")
    # Closed on the desktop (invoke closes it, as servers do): the page hears it.
    service.wait_for_record(TIMEOUT, event="closed")


def test_a_page_that_closes_its_notification_closes_it_on_the_desktop(notifications, launch, service, desktop):
    service.home = "page_notice.html?" + urllib.parse.urlencode({"title": "Tocando agora", "body": "Faixa 1"})
    launch()
    service.wait_for_record(TIMEOUT, event="shown")
    shown = notifications.wait_for(lambda n: True)
    click(desktop, 600, 300)
    wait_until(lambda: notifications.closed == [notifications.id_of(shown)], TIMEOUT, "the notification closed")


def page_notices(notifications) -> list:
    return [n for n in notifications.received if n.summary.startswith("Aviso")]


@pytest.mark.parametrize("answering", [True, False], ids=["service-answers", "service-hangs"])
def test_a_flood_of_page_notifications_leaves_room_for_our_own(answering, notifications, launch, service,
                                                               desktop):
    if not answering:
        notifications.stop_answering()
    service.route("/files/track", whole)
    service.home = "notice_flood.html?n=2000"
    app = launch(env={"G_MESSAGES_DEBUG": "lumora"})
    flooded = service.wait_for_record(TIMEOUT, event="flooded")
    click(desktop, 200, 100)
    notifications.wait_for(lambda n: n.summary == "Download concluído", TIMEOUT, "the download's notice")
    # Sent after the page's, the download's notice arrives after all of them;
    # the page's flood is over well within one period.
    pages = page_notices(notifications)
    assert 1 <= len(pages) <= PAGE_NOTICE_RATE
    # The page hears that each one dropped is closed.
    assert (flooded["shown"], flooded["closed"]) == (len(pages), 2000 - len(pages))
    # The drops leave one line, not one each.
    dropping = [line for line in app.stdout().splitlines() if "dropping notifications" in line]
    assert len(dropping) == 1, dropping


def test_a_long_page_notification_is_cut_short(notifications, launch, service):
    title, body = "Rock & Roll ", "canção <b>longa</b> "
    times = 100_000 // len(body)
    long_title, long_body = title * times, body * times
    assert len(long_body) == 100_000
    query = {"n": 1, "title": title, "body": body, "repeat": times}
    service.home = "notice_flood.html?" + urllib.parse.urlencode(query)
    launch()
    shown = notifications.wait_for(lambda n: True)
    # Cut on what the page wrote, not on its escaped form.
    assert shown_by_a_markup_daemon(shown.summary) == long_title[:MAX_TITLE - 1] + "…"
    assert shown_by_a_markup_daemon(shown.body) == long_body[:MAX_BODY - 1] + "…"


@dataclasses.dataclass
class DownloadCase:
    id: str
    existing: dict[str, bytes]  # files already there, relative to HOME
    saved: str  # where the download must land, relative to HOME
    user_dirs: str | None = None  # the user's user-dirs.dirs


DOWNLOAD_CASES = [
    DownloadCase("into-Downloads", {}, "Downloads/song.mp3"),
    DownloadCase("never-overwrites", {"Downloads/song.mp3": b"mine", "Downloads/song (1).mp3": b"mine too"},
                 "Downloads/song (2).mp3"),
    DownloadCase("xdg-download-folder", {}, "Baixados/song.mp3",
                 user_dirs='XDG_DOWNLOAD_DIR="$HOME/Baixados"\n'),
]


@pytest.mark.parametrize("case", DOWNLOAD_CASES, ids=[c.id for c in DOWNLOAD_CASES])
def test_a_download_lands_in_the_download_folder_and_says_where(case, notifications, launch, service, desktop):
    for name, data in case.existing.items():
        (desktop.home / name).parent.mkdir(parents=True, exist_ok=True)
        (desktop.home / name).write_bytes(data)
    if case.user_dirs:
        (desktop.config_home / "user-dirs.dirs").write_text(case.user_dirs)
    service.route("/files/track", lambda request: Response(200, SONG, "audio/mpeg"))
    service.home = "download.html?" + urllib.parse.urlencode({"href": "/files/track", "name": "song.mp3"})
    launch()

    notice = notifications.wait_for(lambda n: n.summary == "Download concluído")
    saved = desktop.home / case.saved
    assert notice.body == f"“{saved.name}” foi salvo em {saved.parent}."
    assert notice.app_name == "Lumora"
    assert saved.read_bytes() == SONG
    for name, data in case.existing.items():
        assert (desktop.home / name).read_bytes() == data
    assert not (desktop.home / "song.mp3").exists()


def cut_short(request):
    # The connection closes long before the announced length.
    return Response(200, SONG[:100], "audio/mpeg", {"Content-Length": str(len(SONG)), "Connection": "close"})


def whole(request):
    return Response(200, SONG, "audio/mpeg")


@pytest.mark.parametrize("route, folder_is_a_file", [
    pytest.param(whole, True, id="folder-cannot-be-made"),
    pytest.param(cut_short, False, id="transfer-cut-short"),
])
def test_a_failed_download_says_so(route, folder_is_a_file, notifications, launch, service,
                                   desktop):
    if folder_is_a_file:
        (desktop.home / "Downloads").write_bytes(b"not a folder")
    service.route("/files/track", route)
    service.home = "download.html?" + urllib.parse.urlencode({"href": "/files/track", "name": "song.mp3"})
    launch()
    notice = notifications.wait_for(lambda n: n.summary in ("Falha no download", "Download concluído"))
    assert (notice.summary, notice.body) == ("Falha no download", "Não deu pra baixar “song.mp3”.")
    assert notice.actions == []  # no file to show


@pytest.mark.parametrize("has_file_manager, action", [
    (True, "default"),  # a click on the notice's body
    (True, "reveal"),  # its button, for servers that draw none for the default action
    (False, "default"),
], ids=["file-manager", "file-manager-button", "default-program"])
def test_clicking_the_download_notice_shows_the_file(has_file_manager, action, request, notifications, launch,
                                                     service, desktop):
    manager = request.getfixturevalue("file_manager") if has_file_manager else None
    service.route("/files/track", whole)
    service.home = "download.html?" + urllib.parse.urlencode({"href": "/files/track", "name": "song.mp3"})
    launch()
    notice = notifications.wait_for(lambda n: n.summary == "Download concluído")
    assert notice.actions == ["default", "Mostrar na pasta", "reveal", "Mostrar na pasta"]
    saved = desktop.home / "Downloads/song.mp3"

    notifications.invoke(notifications.id_of(notice), action, token="token-1")
    if manager:
        assert manager.wait_for_call() == ("ShowItems", [saved.as_uri()], "token-1")
        assert desktop.launchers.commands() == []
    else:
        # Without a file manager on the bus, the folder opens in the default program.
        assert desktop.launchers.wait_for_url(saved.parent.as_uri())[0] == "xdg-open"


def attachment(request):
    name = request.route.rsplit("/", 1)[-1]
    return Response(200, SONG, "application/octet-stream",
                    {"Content-Disposition": f'attachment; filename="{name}"'})


def saved_files(desktop) -> list[str]:
    folder = desktop.home / "Downloads"
    return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


def test_a_page_alone_saves_few_files(notifications, launch, service, desktop):
    # Frames the service's page loads with a file are its own downloads: the
    # service asked for them. What a frame's own script starts is another
    # matter (test_activation.py).
    for name in [f"frame{i}.bin" for i in range(6)] + [f"top{i}.bin" for i in range(6)] + ["clicked.bin"]:
        service.route(f"/files/{name}", attachment)
    service.home = "downloads_burst.html?frames=6&top=6"
    app = launch(env={"G_MESSAGES_DEBUG": "lumora"})
    service.wait_for_record(TIMEOUT, event="tried")
    # The service's documents may start a few on their own, no more.
    wait_until(lambda: len(notifications.received) >= 3, TIMEOUT, "the automatic downloads' notices")
    # A user's click still saves its file.
    click(desktop, 200, 100)
    notifications.wait_for(lambda n: "clicked.bin" in n.body)
    files = saved_files(desktop)
    assert "clicked.bin" in files
    assert len([f for f in files if f != "clicked.bin"]) == 3, files
    assert len(notifications.received) == 4
    # Each refusal leaves one debug line (GLib writes debug lines to stdout).
    refused = [line for line in app.stdout().splitlines() if "download refused" in line]
    assert refused and all("too many without the user" in line for line in refused), refused
