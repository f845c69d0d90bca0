"""Fixtures of the real-shell lane: the installed build inside a real GNOME
Shell session. A module names the extensions its shell runs (EXTENSIONS)
and gets one shell for all its tests; each test gets its own service and
programs. The e2e suite's service, process helpers and constants are reused
from tests/e2e."""
from __future__ import annotations

import fcntl
import os
import signal
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))

from constants import APP_ID, ORIGIN, SITE  # noqa: E402
from fakes.service import TestService  # noqa: E402
from gnome import GnomeSession, wait_gone  # noqa: E402
from media_fixtures import media  # noqa: E402,F401 (the e2e media page, as a fixture here)
from procs import AppProcess  # noqa: E402

RUNTIME_ROOT = Path("/tmp/lumora-shell")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, f"rep_{report.when}", report)


def _failed(request) -> bool:
    return any(getattr(request.node, f"rep_{w}", None) and getattr(request.node, f"rep_{w}").failed
               for w in ("setup", "call"))


@pytest.fixture(scope="session")
def prefix(tmp_path_factory) -> Path:
    """The build installed as a package would install it, in a temporary prefix."""
    build = os.environ.get("LUMORA_BUILD_DIR")
    if not build:
        pytest.fail("LUMORA_BUILD_DIR is not set (make shell-test sets it to the build folder)")
    root = tmp_path_factory.mktemp("prefix")
    out = subprocess.run(["cmake", "--install", build, "--prefix", str(root)], capture_output=True, text=True,
                         timeout=120)
    if out.returncode != 0:
        pytest.fail(f"cmake --install failed:\n{out.stdout}{out.stderr}")
    return root


@pytest.fixture(scope="session")
def runtime_root() -> Path:
    """Short paths for sockets (sun_path holds 108 bytes); folders of killed runs go."""
    RUNTIME_ROOT.mkdir(mode=0o700, exist_ok=True)
    for old in RUNTIME_ROOT.iterdir():
        if old.name.isdigit() and not Path(f"/proc/{old.name}").exists():
            shutil.rmtree(old, ignore_errors=True)
    mine = RUNTIME_ROOT / str(os.getpid())
    mine.mkdir(mode=0o700, exist_ok=True)
    yield mine
    shutil.rmtree(mine, ignore_errors=True)


@pytest.fixture(scope="module")
def gnome(request, prefix, runtime_root, tmp_path_factory) -> GnomeSession:
    """GNOME Shell with the module's EXTENSIONS at its monitor SCALE (default
    1); the installed program is on PATH and its entry in the data folders,
    as after installing the package."""
    runtime_dir = Path(tempfile.mkdtemp(prefix="rt-", dir=runtime_root))
    runtime_dir.chmod(0o700)
    session = GnomeSession(tmp_path_factory.mktemp(request.module.__name__), runtime_dir,
                           getattr(request.module, "EXTENSIONS", ()),
                           path=f"{prefix / 'bin'}:{os.environ['PATH']}",
                           data_dirs=f"{prefix / 'share'}:/usr/local/share:/usr/share",
                           scale=getattr(request.module, "SCALE", 1))
    try:
        session.start()
        yield session
    finally:
        session.stop()
        shutil.rmtree(runtime_dir, ignore_errors=True)


@pytest.fixture
def service():
    """The test service on the origin's port, which other runs on the machine wait for."""
    parts = urllib.parse.urlsplit(ORIGIN)
    with open(f"/tmp/lumora-e2e-{parts.port}.lock", "w") as lock:
        deadline = time.monotonic() + 900
        while True:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    pytest.fail(f"port {parts.port} stayed locked by another test run")
                time.sleep(0.2)
        s = TestService(SITE, parts.hostname, parts.port)
        s.start()
        yield s
        s.stop()


@pytest.fixture
def launch(request, gnome, service, prefix):
    """Starts the installed program in the session, as from a terminal there:
    launch(*args, env={...}, unset=(...)) -> AppProcess. Everything it started is
    ended afterwards."""
    apps: list[AppProcess] = []

    def start(*args: str, env: dict | None = None, unset=()) -> AppProcess:
        e = {k: v for k, v in {**gnome.env, **(env or {})}.items() if k not in unset}
        app = AppProcess([str(prefix / "bin/lumora"), *args], e, gnome.tmp, f"app{len(apps)}")
        apps.append(app)
        return app

    yield start
    if _failed(request):
        try:
            print(f"screenshot: {gnome.screenshot(gnome.tmp / f'{request.node.name}.png')}")
        except Exception as e:
            print(f"no screenshot: {e}")
    for app in reversed(apps):
        app.stop()
        if _failed(request):
            print(f"--- {app.argv} status {app.returncode}\n--- stderr\n{app.stderr()}")
    if _failed(request):
        print(f"--- gnome-shell (end)\n{gnome.log('gnome-shell')[-6000:]}")
        print(f"service saw: {service.request_lines()}")


@pytest.fixture(autouse=True)
def no_program_left(gnome):
    """Ends a program the shell started for a test (from the grid, a link or
    the media widget): the next test starts with no instance running."""
    yield
    pids = {w["pid"] for w in gnome.windows(APP_ID)}
    pids.add(gnome.owner_pid("org.mpris.MediaPlayer2.lumora"))
    for pid in pids - {None}:
        try:
            os.kill(pid, signal.SIGTERM)
            wait_gone(pid, 10)
        except ProcessLookupError:
            pass
        except TimeoutError:
            os.kill(pid, signal.SIGKILL)
