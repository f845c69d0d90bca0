"""The Debian package as a user gets it: installed with apt-get, the
installed program started with the service out of reach. Run by the Debian 13 lane
(tools/check-package), not by ctest: it needs the package installed into
the system, which only a throw-away root allows."""
from __future__ import annotations

import os
import subprocess

import pytest

from constants import TIMEOUT
from procs import said_on_stderr
from test_page_recovery import our_page, shown_window
from x11 import wait_until


@pytest.fixture(scope="session")
def lumora_bin() -> str:
    path = os.environ.get("LUMORA_INSTALLED_PROGRAM")
    if not path:
        pytest.skip("LUMORA_INSTALLED_PROGRAM is not set (tools/check-package sets it)")
    return path


def test_the_installed_program_shows_the_offline_page_without_a_network(launch, service, desktop, lumora_bin):
    owner = subprocess.run(["dpkg", "-S", lumora_bin], capture_output=True, text=True, check=True).stdout
    assert owner.startswith("lumora: "), owner
    service.stop()  # a test build's origin is the test service's
    app = launch()
    window = shown_window(desktop)
    wait_until(lambda: our_page(window), TIMEOUT, "the offline page")
    print("screenshot:", desktop.screen.screenshot(desktop.tmp / "offline.png", window))
    assert app.alive()
    assert said_on_stderr(app.stderr()) == [], app.stderr()
