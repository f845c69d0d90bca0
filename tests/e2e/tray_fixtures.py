"""Fixtures for tests that drive the program through its tray menu."""
from __future__ import annotations

import pytest

from constants import TIMEOUT
from fakes.tray_host import TrayItem


@pytest.fixture
def tray(tray_host, app) -> TrayItem:
    """The program's tray item, once its menu is complete; the host is up before the program."""
    try:
        item = tray_host.wait_for_item(TIMEOUT)
    except TimeoutError:
        pytest.fail(f"no tray item; program status {app.returncode}, stderr:\n{app.stderr()}")
    assert len(item.wait_for_labels(4, TIMEOUT)) == 4, item.labels()
    return item


def events(service) -> list[dict]:
    """The page events the test page reported, in the order the page saw them."""
    return sorted((r for r in service.records if r.get("kind") == "event"), key=lambda r: r["seq"])


def wait_for_events(service, count: int, timeout: float = TIMEOUT) -> list[dict]:
    service.wait_for(lambda recs: len([r for r in recs if r.get("kind") == "event"]) >= count, timeout,
                     what=f"{count} page events")
    return events(service)
