"""One user activation: a real press (a key's repeat is none) lets a page
make the desktop do one thing, and only the document it landed in; a frame
of another origin gets nothing of the service's."""
import urllib.parse

import pytest

from constants import PORT, TIMEOUT
from fakes.service import Response
from x11 import wait_until

SAVE, PROOF, PRINT, TEXT = (200, 50), (200, 170), (650, 50), (200, 350)
HELD = "https://example.org/held"
PROOF_URL = "https://example.org/proof"
LOGIN = f"http://127.0.0.1:{PORT}/auth/google?desktop=1"
LOGIN_REFUSED = "o login só abre com um clique ou uma tecla"
OTHER_FRAME = f"http://localhost:{PORT}/activation.html?role=frame"


def page(**query) -> str:
    return "activation.html?" + urllib.parse.urlencode(query)


def attachment(request):
    return Response(200, b"x" * 64, "application/octet-stream",
                    headers={"Content-Disposition": "attachment"})


@pytest.fixture
def shown(launch, service, desktop):
    """Starts the program on a page; gives it and its window once the page has loaded."""
    def start(home: str):
        for name in ("clicked", "held") + tuple(f"frame{i}" for i in range(200)):
            service.route(f"/files/{name}.bin", attachment)
        service.home = home
        app = launch(env={"G_MESSAGES_DEBUG": "lumora"})
        window = desktop.screen.wait_for_window()
        window.wait_viewable()
        service.wait_for_record(TIMEOUT, event="loaded")
        return app, window
    return start


def saved(desktop, prefix: str) -> list[str]:
    folder = desktop.home / "Downloads"
    return sorted(p.name for p in folder.iterdir() if p.name.startswith(prefix)) if folder.is_dir() else []


def repeats(service) -> int:
    return len([r for r in service.records if r.get("event") == "key" and r["repeat"]])


def hold(desktop, service, key: str) -> None:
    """Holds key down until the page has seen the keyboard repeat it 20 times."""
    desktop.screen.xdotool("keydown", key)
    try:
        wait_until(lambda: repeats(service) >= 20, TIMEOUT, "the key's repeats")
    finally:
        desktop.screen.xdotool("keyup", key)


def frame_tries(service) -> int:
    return len([r for r in service.records if r.get("event") == "frame-tried"])


def test_a_held_return_on_a_new_window_link_launches_once(shown, service, desktop):
    _, window = shown(page(focus="held"))
    hold(desktop, service, "Return")
    # A click after it opens its own link: the program decides in order, so
    # every repeat of the held key has been decided by then.
    window.click(*PROOF)
    desktop.launchers.wait_for_url(PROOF_URL)
    assert desktop.launchers.commands() == [["xdg-open", HELD], ["xdg-open", PROOF_URL]]


def test_a_held_key_that_drives_a_download_saves_one_file(shown, service, desktop, notifications):
    _, window = shown(page(focus="text", download="1"))
    hold(desktop, service, "a")
    window.click(*SAVE)
    wait_until(lambda: saved(desktop, "clicked"), TIMEOUT, "the clicked file")
    assert saved(desktop, "held") == ["held.bin"]


@pytest.mark.parametrize("typing", [False, True], ids=["idle", "while-the-user-types"])
def test_a_hidden_frame_of_another_origin_saves_nothing(typing, shown, service, desktop, notifications):
    _, window = shown(page(focus="text", frame=OTHER_FRAME))
    wait_until(lambda: frame_tries(service) >= 5, TIMEOUT, "the frame's first tries")
    if typing:
        before = frame_tries(service)
        desktop.screen.xdotool("type", "--delay", "100", "dezoito caracteres")
        wait_until(lambda: frame_tries(service) >= before + 5, TIMEOUT, "the frame's tries while typing")
    # The service's own link still saves, with the user's click.
    window.click(*SAVE)
    wait_until(lambda: saved(desktop, "clicked"), TIMEOUT, "the clicked file")
    assert saved(desktop, "frame") == []


def other_windows(desktop) -> list:
    return [w for w in desktop.screen.top_levels() if w.viewable() and w.title() != "Lumora"]


def test_print_from_a_frame_of_another_origin_rides_on_no_typing(shown, service, desktop):
    app, window = shown(page(focus="text", frame=OTHER_FRAME + "&print=1"))
    before = frame_tries(service)
    desktop.screen.xdotool("type", "--delay", "100", "dezoito caracteres")
    wait_until(lambda: frame_tries(service) >= before + 10, TIMEOUT, "the frame's prints while typing")
    assert other_windows(desktop) == []
    assert "print dialog refused" in app.stdout()  # GLib writes debug lines there
    # The service's own button still prints.
    window.click(*PRINT)
    wait_until(lambda: [w for w in other_windows(desktop) if w.title() == "Print"], TIMEOUT, "the print dialog")


def test_open_login_takes_a_press_and_launches_once_per_press(shown, service, desktop):
    _, window = shown(page(login="100"))
    at_load = service.wait_for_record(TIMEOUT, event="logins", when="load")
    assert (at_load["opened"], at_load["errors"]) == (0, [LOGIN_REFUSED])
    window.click(*TEXT)
    on_click = service.wait_for_record(TIMEOUT, event="logins", when="click")
    assert (on_click["opened"], on_click["errors"]) == (1, [LOGIN_REFUSED])
    desktop.launchers.wait_for_url(LOGIN)
    assert desktop.launchers.commands() == [["xdg-open", LOGIN]]
