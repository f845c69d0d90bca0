"""The tray icon and menu, driven the way a desktop panel drives them."""
import os
import stat
import subprocess
import textwrap
from pathlib import Path

import pytest

from tray_fixtures import TIMEOUT, events, tray, tray_host, wait_for_events  # noqa: F401

pytestmark = pytest.mark.home("events_listen.html")

LABELS = ["Abrir o Lumora", "Tocar / Pausar", "Próxima", "Sair"]


def test_the_menu_has_four_plain_items_in_order(tray):
    layout = tray.layout()
    assert [e["label"] for e in layout] == LABELS
    for entry in layout:
        props = entry["props"]
        assert props.get("enabled", True) is True, entry
        # No submenu, check mark, icon or accelerator.
        for extra in ("children-display", "toggle-type", "icon-name", "icon-data", "shortcut"):
            assert extra not in props, entry


def test_the_indicator_names_itself_and_its_icon_is_private(tray, desktop):
    assert tray.prop("Id") == "lumora-tray"
    assert tray.prop("Title") == "Lumora"
    assert tray.prop("Status") == "Active"
    icon = Path(tray.prop("IconName"))
    assert icon.is_file(), icon
    assert icon.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    folder = icon.parent
    assert folder.parent == desktop.runtime_dir
    assert stat.S_IMODE(folder.stat().st_mode) == 0o700
    assert folder.stat().st_uid == os.getuid()


def test_toggle_reaches_the_page_of_a_hidden_window_which_stays_hidden(service, tray, window):
    service.wait_for_record(kind="ready")
    window.request_close()
    window.wait_viewable(False)
    tray.click("Tocar / Pausar")
    (event,) = wait_for_events(service, 1)
    assert (event["detail"], event["hidden"]) == ("toggle", True)
    # A later event proves the first click sent exactly one.
    tray.click("Próxima")
    got = wait_for_events(service, 2)
    assert [e["detail"] for e in got] == ["toggle", "next"]
    assert not window.viewable()


def test_next_twice_gives_two_events_in_order(service, tray):
    service.wait_for_record(kind="ready")
    tray.click("Próxima")
    tray.click("Próxima")
    got = wait_for_events(service, 2)
    assert [(e["seq"], e["detail"]) for e in got] == [(1, "next"), (2, "next")]


def test_open_brings_back_the_hidden_window_with_the_same_page(service, tray, window):
    ready = service.wait_for_record(kind="ready")
    window.request_close()
    window.wait_viewable(False)
    tray.click("Abrir o Lumora")
    window.wait_viewable(True)
    # Same document: its token is unchanged and the page was not requested again.
    tray.click("Tocar / Pausar")
    (event,) = wait_for_events(service, 1)
    assert event["token"] == ready["token"]
    assert event["hidden"] is False
    assert len([r for r in service.requests if r.route == "/"]) == 1


def test_quit_ends_the_program_with_status_0_and_takes_the_icon_along(tray, tray_host, app):
    icon = Path(tray.prop("IconName"))
    tray.click("Sair")
    assert app.wait(TIMEOUT) == 0
    assert tray_host.wait_until_gone(tray, TIMEOUT)
    assert not icon.parent.exists()


# A stand-in for a desktop without any AppIndicator library: every load of
# such a library fails with the loader's own error for a missing file.
_NO_INDICATOR_C = textwrap.dedent(r"""
    #define _GNU_SOURCE
    #include <dlfcn.h>
    #include <stdio.h>
    #include <string.h>
    void* dlopen(const char* name, int flags) {
      static void* (*real)(const char*, int);
      if (!real) real = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
      if (name && strstr(name, "appindicator3")) {
        char missing[512];
        snprintf(missing, sizeof missing, "/nonexistent/%s", name);
        return real(missing, flags);
      }
      return real(name, flags);
    }
""")


@pytest.fixture
def no_indicator(tmp_path) -> Path:
    source = tmp_path / "no_indicator.c"
    source.write_text(_NO_INDICATOR_C)
    lib = tmp_path / "no_indicator.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-o", lib, source, "-ldl"], check=True)
    return lib


def test_without_an_indicator_library_the_program_aborts_naming_the_four_errors(launch, no_indicator):
    app = launch(env={"LD_PRELOAD": str(no_indicator)})
    assert app.wait(TIMEOUT) == -6
    lines = app.stderr().splitlines()
    at = lines.index("Failed to load ayatana-appindicator3 or appindicator3 dynamic library")
    errors = lines[at + 1:at + 5]
    names = ["libayatana-appindicator3.so.1", "libappindicator3.so.1", "libayatana-appindicator3.so",
             "libappindicator3.so"]
    assert [f"/nonexistent/{n}" in e for n, e in zip(names, errors)] == [True] * 4, errors
