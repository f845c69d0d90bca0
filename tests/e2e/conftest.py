"""End-to-end fixtures: the real program in a private desktop.

Each test gets its own Xvfb display, session bus, home and runtime folders,
fake launchers on PATH and the test service on the service origin's port.
See README.md for how to add a fixture.
"""
from __future__ import annotations

import fcntl
import os
import resource
import shutil
import tempfile
import time
import urllib.parse
from pathlib import Path

import pytest

from constants import ORIGIN, SITE, TIMEOUT
from fakes.launchers import LAUNCHERS, FakeLaunchers, launchers_outside, make_system_mirror
from fakes.service import TestService
from procs import AppProcess, end_process, start_dbus, start_xvfb
from x11 import Screen

# The fixtures a test may ask for besides the ones below: fakes of the
# desktop's services and helpers of the program's bus, tray and media player.
# A module comes after the ones it imports.
pytest_plugins = [
    "fakes.discord",
    "fakes.drag_source",
    "fakes.file_manager",
    "fakes.network_manager",
    "fakes.notifications",
    "fakes.portal",
    "fakes.tray_host",
    "fakes.wm",
    "single_instance_bus",
    "tray_fixtures",
    "media_fixtures",
]


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "launchers(*names): the fake launchers on PATH (default: all four); "
                   "launchers() means none")
    config.addinivalue_line(
        "markers", "home(page): the site page the test service answers at '/'")
    config.addinivalue_line(
        "markers", "screen(size): the Xvfb screen, WIDTHxHEIGHTxDEPTH (default 1920x1080x24)")
    config.addinivalue_line(
        "markers", "bus_elsewhere: the session bus listens outside the runtime folder")
    # A program that dies by SIGABRT on purpose should not leave a core file.
    resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, f"rep_{report.when}", report)


def _failed(request) -> bool:
    return any(getattr(request.node, f"rep_{w}", None) and getattr(request.node, f"rep_{w}").failed
               for w in ("setup", "call"))


class Desktop:
    """One test's private desktop. `env` is the environment the program gets;
    fixtures may add to it before the program starts."""

    def __init__(self, tmp: Path, runtime_dir: Path):
        self.tmp = tmp
        self.home = tmp / "home"
        self.data_home = self.home / ".local/share"
        self.config_home = self.home / ".config"
        self.cache_home = self.home / ".cache"
        self.runtime_dir = runtime_dir
        self.tmpdir = tmp / "tmp"
        for d in (self.data_home, self.config_home, self.cache_home, self.tmpdir):
            d.mkdir(parents=True, exist_ok=True)
        self.display: str | None = None
        self.bus_address: str | None = None
        self.bus_proc = None  # the session bus daemon (a Popen)
        self.launchers: FakeLaunchers | None = None
        self.env: dict[str, str] = {}
        self._screen: Screen | None = None
        self._procs = []

    @property
    def screen(self) -> Screen:
        if self._screen is None:
            self._screen = Screen(self.display)
        return self._screen

    def own(self, proc) -> None:
        """Ends proc (a Popen) when the desktop is torn down, before the bus and display."""
        self._procs.append(proc)

    def stop(self) -> None:
        if self._screen:
            try:
                self._screen.close()
            except Exception:
                pass  # the display may be gone already; the processes must still end
        for proc in reversed(self._procs):
            end_process(proc)


@pytest.fixture(scope="session")
def lumora_bin() -> str:
    path = os.environ.get("LUMORA_BIN")
    if not path:
        pytest.skip("LUMORA_BIN is not set (ctest sets it to the built program)")
    if not os.access(path, os.X_OK):
        pytest.fail(f"LUMORA_BIN={path} is not an executable")
    return path


@pytest.fixture(scope="session")
def system_mirror(tmp_path_factory) -> Path:
    return make_system_mirror(tmp_path_factory.mktemp("system-bin"))


RUNTIME_ROOT = Path("/tmp/lumora-e2e")


@pytest.fixture(scope="session")
def runtime_root() -> Path:
    """This run's folder for runtime dirs. Sockets live there, so the path is
    short (sun_path holds 108 bytes). Folders of runs that were killed before
    tearing down are removed here."""
    RUNTIME_ROOT.mkdir(mode=0o700, exist_ok=True)
    for old in RUNTIME_ROOT.iterdir():
        if old.name.isdigit() and not Path(f"/proc/{old.name}").exists():
            shutil.rmtree(old, ignore_errors=True)
    mine = RUNTIME_ROOT / str(os.getpid())
    mine.mkdir(mode=0o700, exist_ok=True)
    yield mine
    shutil.rmtree(mine, ignore_errors=True)


@pytest.fixture
def desktop(request, tmp_path, system_mirror, runtime_root):
    runtime_dir = Path(tempfile.mkdtemp(prefix="rt-", dir=runtime_root))
    runtime_dir.chmod(0o700)
    d = Desktop(tmp_path, runtime_dir)
    try:
        screen = request.node.get_closest_marker("screen")
        xvfb, d.display = start_xvfb(tmp_path / "xvfb.log", *(screen.args if screen else ()))
        d.own(xvfb)
        # Where a session puts it, or (marker bus_elsewhere) outside the runtime folder.
        socket = runtime_dir / "bus"
        if request.node.get_closest_marker("bus_elsewhere"):
            socket = Path(tempfile.mkdtemp(prefix="bus-", dir=runtime_root)) / "bus"
        bus, d.bus_address = start_dbus(socket, tmp_path / "bus.conf", tmp_path / "dbus.log")
        d.own(bus)
        d.bus_proc = bus
        marker = request.node.get_closest_marker("launchers")
        present = marker.args if marker else LAUNCHERS
        d.launchers = FakeLaunchers(tmp_path / "fake-bin", tmp_path / "launchers.log", present)
        path = f"{d.launchers.folder}:{system_mirror}"
        assert not launchers_outside(path, d.launchers.folder), "a real launcher is on PATH"
        d.env = {
            "PATH": path,
            "HOME": str(d.home),
            "XDG_DATA_HOME": str(d.data_home),
            "XDG_CONFIG_HOME": str(d.config_home),
            "XDG_CACHE_HOME": str(d.cache_home),
            "XDG_RUNTIME_DIR": str(runtime_dir),
            "TMPDIR": str(d.tmpdir),
            "DISPLAY": d.display,
            "DBUS_SESSION_BUS_ADDRESS": d.bus_address,
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            "LANG": "C.UTF-8",
        }
        yield d
    finally:
        d.stop()
        shutil.rmtree(runtime_dir, ignore_errors=True)


@pytest.fixture
def service_port():
    """Holds the service port for this test: other runs on the machine wait."""
    parts = urllib.parse.urlsplit(ORIGIN)
    host, port = parts.hostname, parts.port or 80
    with open(f"/tmp/lumora-e2e-{port}.lock", "w") as lock:
        deadline = time.monotonic() + 900
        while True:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    pytest.fail(f"port {port} stayed locked by another test run")
                time.sleep(0.2)
        yield host, port


@pytest.fixture
def service(request, service_port):
    host, port = service_port
    s = TestService(SITE, host, port)
    marker = request.node.get_closest_marker("home")
    if marker:
        s.home = marker.args[0]
    s.start()
    yield s
    s.stop()


@pytest.fixture
def launch(request, desktop, service, lumora_bin):
    """Starts the program: launch(*args, env={...}, unset=("DISPLAY",)) -> AppProcess."""
    apps: list[AppProcess] = []

    def start(*args: str, env: dict | None = None, unset=()) -> AppProcess:
        e = {**desktop.env, **(env or {})}
        for name in unset:
            e.pop(name, None)
        app = AppProcess([lumora_bin, *args], e, desktop.tmp, f"app{len(apps)}")
        apps.append(app)
        return app

    yield start
    if _failed(request) and any(a.alive() for a in apps):
        try:
            shot = desktop.screen.screenshot(desktop.tmp / "failure.png")
            print(f"screenshot: {shot}")
        except Exception as e:
            print(f"no screenshot: {e}")
    for app in reversed(apps):
        app.stop()
        if _failed(request):
            print(f"--- {app.argv} status {app.returncode}\n--- stdout\n{app.stdout()}"
                  f"--- stderr\n{app.stderr()}")
    if _failed(request):
        print(f"service saw: {service.request_lines()}")


@pytest.fixture
def app(launch) -> AppProcess:
    """The program, started with the test's desktop and service."""
    return launch()


@pytest.fixture
def window(app, desktop):
    """The program's main window, once it is on screen."""
    return desktop.screen.wait_for_window("Lumora", TIMEOUT)
