"""The main window: how it appears and what closing it does."""
import pytest
from Xlib.display import Display

from constants import BACKGROUND, TIMEOUT
from fakes.tray_host import TrayHost
from pages import loaded, loads_of, nav_page, still_there
from single_instance_bus import BUS_NAME
from x11 import wait_until


def test_window_appears_titled_lumora_at_1280_by_800_centred(window, desktop, service):
    assert window.title() == "Lumora"
    window.wait_viewable()
    g = window.geometry()
    assert (g.width, g.height) == (1280, 800)
    width, height = desktop.screen.size
    assert (g.x, g.y) == ((width - 1280) // 2, (height - 800) // 2)
    assert window.min_size() == (380, 600)
    first = service.wait_for_request(lambda r: r.method == "GET", TIMEOUT)
    assert first.path == "/"


@pytest.mark.home("blank.html")
def test_page_without_background_shows_the_window_colour(window, service):
    service.wait_for_record(TIMEOUT, event="loaded", page="blank")
    window.wait_viewable()
    # The first frames may still be the empty view; wait for the painted page.
    wait_until(lambda: window.pixel(640, 400) == BACKGROUND, TIMEOUT,
               f"background {BACKGROUND} (last seen {window.pixel(640, 400)})")


@pytest.mark.home(nav_page())
def test_close_request_hides_window_and_the_page_lives_on(tray_host, app, window, service):
    page = loaded(service)
    window.wait_viewable()
    assert window.supports_delete()

    window.request_close()
    window.wait_viewable(False, TIMEOUT)

    # The same document keeps running behind the hidden window (hidden pages
    # tick about once a second).
    still_there(service, page, after=len(service.records))
    assert app.alive()
    assert window.exists()
    assert len(loads_of(service)) == 1


def test_close_without_a_tray_runs_the_quit_path(app, window, bus, monitor):
    bus.wait_owner(app.pid)
    window.wait_viewable()
    window.request_close()
    assert app.wait(TIMEOUT) == 0
    assert monitor.wait_for(member="ReleaseName")["args"] == (BUS_NAME,)
    bus.wait_owner(None)


@pytest.mark.parametrize("tray_before, tray_at_close", [(False, True), (True, False)],
                         ids=["tray-came-later", "tray-went-away"])
def test_the_tray_is_looked_for_at_each_close(launch, desktop, service, tray_before, tray_at_close):
    host = TrayHost(desktop.bus_address).start() if tray_before else None
    try:
        app = launch()
        window = desktop.screen.wait_for_window("Lumora", TIMEOUT)
        window.wait_viewable()
        if tray_before:
            host.wait_for_item(TIMEOUT)
            host.stop()
            host = None
        else:
            host = TrayHost(desktop.bus_address).start()
        window.request_close()
        if tray_at_close:
            window.wait_viewable(False, TIMEOUT)
            assert app.alive()
        else:
            assert app.wait(TIMEOUT) == 0
    finally:
        if host:
            host.stop()


class XembedTray:
    """A system tray of the older kind: it owns _NET_SYSTEM_TRAY_S0 and docks nothing."""

    def __init__(self, display: str):
        self.d = Display(display)
        owner = self.d.screen().root.create_window(0, 0, 1, 1, 0, self.d.screen().root_depth)
        owner.set_selection_owner(self.d.intern_atom("_NET_SYSTEM_TRAY_S0"), 0)
        self.d.sync()

    def close(self) -> None:
        self.d.close()


def test_a_system_tray_selection_owner_counts_as_a_tray(launch, desktop, service):
    tray = XembedTray(desktop.display)
    try:
        app = launch()
        window = desktop.screen.wait_for_window("Lumora", TIMEOUT)
        window.wait_viewable()
        window.request_close()
        window.wait_viewable(False, TIMEOUT)
        assert app.alive()
    finally:
        tray.close()


def test_a_watcher_without_a_host_is_no_tray(launch, desktop, service):
    host = TrayHost(desktop.bus_address, host_registered=False).start()
    try:
        app = launch()
        window = desktop.screen.wait_for_window("Lumora", TIMEOUT)
        window.wait_viewable()
        host.wait_for_item(TIMEOUT)
        window.request_close()
        assert app.wait(TIMEOUT) == 0
    finally:
        host.stop()


@pytest.mark.home("engine.html")
def test_page_keeps_webgl_and_3d_transforms_with_the_lighter_engine_settings(window, service):
    seen = service.wait_for_record(TIMEOUT, event="engine")
    assert {k: seen[k] for k in ("webgl", "webgl2", "canvas", "transform3d")} == {
        "webgl": True, "webgl2": True, "canvas": True, "transform3d": True}
