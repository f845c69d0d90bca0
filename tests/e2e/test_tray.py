"""The tray icon and menu, driven the way a desktop panel drives them."""
import os
import stat
import subprocess
import textwrap
from pathlib import Path

import pytest

from constants import TIMEOUT
from tray_fixtures import wait_for_events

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


def build_preload(tmp_path: Path, name: str, source: str, *libs: str) -> Path:
    c_file = tmp_path / f"{name}.c"
    c_file.write_text(source)
    lib = tmp_path / f"{name}.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-o", lib, c_file, *libs, "-ldl"], check=True)
    return lib


@pytest.fixture
def no_indicator(tmp_path) -> Path:
    return build_preload(tmp_path, "no_indicator", _NO_INDICATOR_C)


def test_without_an_indicator_library_the_program_aborts_naming_the_four_errors(launch, no_indicator):
    app = launch(env={"LD_PRELOAD": str(no_indicator)})
    assert app.wait(TIMEOUT) == -6
    lines = app.stderr().splitlines()
    at = lines.index("Failed to load ayatana-appindicator3 or appindicator3 dynamic library")
    errors = lines[at + 1:at + 5]
    names = ["libayatana-appindicator3.so.1", "libappindicator3.so.1", "libayatana-appindicator3.so",
             "libappindicator3.so"]
    assert [f"/nonexistent/{n}" in e for n, e in zip(names, errors)] == [True] * 4, errors


# The indicator library's own session-bus connection arrives late, after it
# has already seen the panel's watcher: the order that leaves the library
# unregistered (it logs a g_dbus_proxy_new critical).
_SLOW_INDICATOR_BUS_C = textwrap.dedent(r"""
    #define _GNU_SOURCE
    #include <dlfcn.h>
    #include <string.h>
    #include <gio/gio.h>
    typedef struct { GAsyncReadyCallback done; gpointer data; GObject* source; GAsyncResult* result; } Late;
    static gboolean deliver(gpointer p) {
      Late* late = p;
      late->done(late->source, late->result, late->data);
      g_object_unref(late->result);
      g_free(late);
      return G_SOURCE_REMOVE;
    }
    static void hold(GObject* source, GAsyncResult* result, gpointer p) {
      Late* late = p;
      late->source = source;
      late->result = g_object_ref(result);
      g_timeout_add(500, deliver, late);
    }
    void g_bus_get(GBusType type, GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
      static void (*real)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
      if (!real) real = dlsym(RTLD_NEXT, "g_bus_get");
      Dl_info caller;
      if (dladdr(__builtin_return_address(0), &caller) && caller.dli_fname &&
          strstr(caller.dli_fname, "appindicator")) {
        Late* late = g_new0(Late, 1);
        late->done = done;
        late->data = data;
        real(type, cancel, hold, late);
        return;
      }
      real(type, cancel, done, data);
    }
""")


@pytest.fixture
def slow_indicator_bus(tmp_path) -> Path:
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gio-2.0"], check=True, capture_output=True,
                           text=True).stdout.split()
    return build_preload(tmp_path, "slow_indicator_bus", _SLOW_INDICATOR_BUS_C, *flags)


def test_the_icon_registers_even_when_the_library_sees_the_watcher_before_its_bus(
        tray_host, launch, service, slow_indicator_bus):
    app = launch(env={"LD_PRELOAD": str(slow_indicator_bus)})
    item = tray_host.wait_for_item(TIMEOUT)
    assert item.wait_for_labels(4, TIMEOUT) == LABELS
    assert "g_dbus_proxy_new" in app.stderr(), "the library's failure was not provoked"
    service.wait_for_record(kind="ready")
    item.click("Próxima")
    assert [e["detail"] for e in wait_for_events(service, 1)] == ["next"]
