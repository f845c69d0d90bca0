"""The installed layout: `cmake --install` into a temporary prefix, checked
with the desktop's own validators, then the installed program run under the
test desktop: its window carries the launcher entry's name, and a lumora link
opened through GIO with only the installed entry known reaches it."""
from __future__ import annotations

import json
import os
import re
import struct
import subprocess
from pathlib import Path

import pytest
from gi.repository import GLib

from constants import APP_ID, TIMEOUT

THEME_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)


@pytest.fixture(scope="module")
def prefix(tmp_path_factory) -> Path:
    build = os.environ.get("LUMORA_BUILD_DIR")
    if not build:
        pytest.skip("LUMORA_BUILD_DIR is not set (ctest sets it to the build folder)")
    root = tmp_path_factory.mktemp("prefix")
    subprocess.run(["cmake", "--install", build, "--prefix", str(root)], check=True, capture_output=True,
                   timeout=120)
    return root


@pytest.fixture
def lumora_bin(prefix) -> str:
    """The installed program, for the launch fixture."""
    return str(prefix / "bin/lumora")


def entry(prefix: Path) -> GLib.KeyFile:
    keys = GLib.KeyFile()
    keys.load_from_file(str(prefix / f"share/applications/{APP_ID}.desktop"), GLib.KeyFileFlags.NONE)
    return keys


def png_size(path: Path) -> tuple[int, int]:
    head = path.read_bytes()[:24]
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", path
    return struct.unpack(">II", head[16:24])


def test_install_puts_every_file_in_its_place(prefix):
    share = prefix / "share"
    for path in ("bin/lumora", f"share/applications/{APP_ID}.desktop", f"share/metainfo/{APP_ID}.metainfo.xml",
                 "share/man/man1/lumora.1.gz", f"share/icons/hicolor/scalable/apps/{APP_ID}.svg"):
        assert (prefix / path).is_file(), path
    assert os.access(prefix / "bin/lumora", os.X_OK)
    for size in THEME_SIZES:
        assert png_size(share / f"icons/hicolor/{size}x{size}/apps/{APP_ID}.png") == (size, size)


@pytest.mark.parametrize("key, value", [
    ("Type", "Application"),
    ("Name", "Lumora"),
    ("Exec", "lumora %u"),
    ("Icon", APP_ID),
    ("Terminal", "false"),
    ("StartupNotify", "true"),
    ("Categories", "AudioVideo;Audio;Player;"),
    ("MimeType", "x-scheme-handler/lumora;"),
    ("StartupWMClass", APP_ID),
])
def test_the_launcher_entry_names_the_app_by_its_id(prefix, key, value):
    assert entry(prefix).get_value("Desktop Entry", key) == value


def test_the_launcher_entry_comment_is_in_the_program_language(prefix):
    assert entry(prefix).get_value("Desktop Entry", "Comment") == "Música com a letra no ritmo"


@pytest.mark.parametrize("command, path", [
    (["desktop-file-validate"], f"share/applications/{APP_ID}.desktop"),
    (["appstreamcli", "validate", "--no-net"], f"share/metainfo/{APP_ID}.metainfo.xml"),
])
def test_the_desktop_validators_accept_the_installed_files(prefix, command, path):
    out = subprocess.run([*command, str(prefix / path)], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stdout + out.stderr
    # Information lines may stay (a test build's origin is plain http); warnings may not.
    assert not re.search(r"^[EW]: |: (error|warning): ", out.stdout, re.M), out.stdout


def project_version() -> str:
    cache = Path(os.environ["LUMORA_BUILD_DIR"], "CMakeCache.txt").read_text()
    return next(line.split("=", 1)[1] for line in cache.splitlines()
                if line.startswith("CMAKE_PROJECT_VERSION:"))


def test_the_metainfo_names_the_entry_the_scheme_and_this_version(prefix):
    text = (prefix / f"share/metainfo/{APP_ID}.metainfo.xml").read_text()
    for fragment in (f"<id>{APP_ID}</id>", f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>',
                     "<mediatype>x-scheme-handler/lumora</mediatype>",
                     f'<release version="{project_version()}"'):
        assert fragment in text, fragment


def test_the_app_grid_lists_the_entry_with_its_icon(prefix, tmp_path):
    # What a shell asks: the visible applications, and the file for the entry's icon name.
    probe = (
        "import json, gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gio, Gtk\n"
        f"app = Gio.DesktopAppInfo.new('{APP_ID}.desktop')\n"
        "theme = Gtk.IconTheme.new()\n"
        "icons = {s: getattr(theme.lookup_icon(app.get_icon().to_string(), s, 0), 'get_filename', str)()\n"
        "         for s in (16, 48, 128, 512)}\n"
        "print(json.dumps({'shown': [a.get_id() for a in Gio.AppInfo.get_all() if a.should_show()],\n"
        "                  'icons': icons}))\n")
    empty = tmp_path / "empty"
    empty.mkdir()
    # GIO hides an entry whose program is not on PATH; the system's share
    # holds the hicolor theme's index.
    env = {"PATH": f"{prefix / 'bin'}:{os.environ['PATH']}", "HOME": str(empty), "XDG_DATA_HOME": str(empty),
           "XDG_DATA_DIRS": f"{prefix / 'share'}:/usr/share"}
    out = json.loads(subprocess.run(["/usr/bin/python3", "-c", probe], env=env, capture_output=True, text=True,
                                    check=True, timeout=TIMEOUT).stdout)
    assert f"{APP_ID}.desktop" in out["shown"]
    hicolor = prefix / "share/icons/hicolor"
    assert out["icons"] == {str(s): f"{hicolor}/{s}x{s}/apps/{APP_ID}.png" for s in (16, 48, 128, 512)}


def test_the_installed_window_carries_the_launcher_entry_name(app, window, prefix):
    assert window.wm_class() == (APP_ID, entry(prefix).get_value("Desktop Entry", "StartupWMClass"))


def test_a_link_opened_through_gio_reaches_the_installed_program(tray_host, launch, desktop, service, bus, prefix,
                                                                 tmp_path):
    running = launch()
    window = desktop.screen.wait_for_window("Lumora", TIMEOUT)
    bus.wait_owner(running.pid)
    window.request_close()
    window.wait_viewable(False)

    # A desktop that knows the program only through the installed entry:
    # no user data or settings, the prefix as the only system data folder.
    applications = prefix / "share/applications"
    subprocess.run(["update-desktop-database", str(applications)], check=True, timeout=TIMEOUT)
    empty_data, empty_config = tmp_path / "empty-data", tmp_path / "empty-config"
    empty_data.mkdir()
    empty_config.mkdir()
    env = {**desktop.env, "XDG_DATA_HOME": str(empty_data), "XDG_CONFIG_HOME": str(empty_config),
           "XDG_DATA_DIRS": str(prefix / "share"), "PATH": f"{prefix / 'bin'}:{desktop.env['PATH']}"}
    opened = subprocess.run(["/usr/bin/python3", "-c",
                             "import sys; from gi.repository import Gio; "
                             "print(Gio.AppInfo.get_default_for_uri_scheme('lumora').get_id()); "
                             "Gio.AppInfo.launch_default_for_uri(sys.argv[1], None)",
                             "lumora://auth?code=Installed1"], env=env, check=True, capture_output=True,
                            text=True, timeout=TIMEOUT)
    assert opened.stdout.strip() == f"{APP_ID}.desktop"
    service.wait_for_request(lambda r: r.path == "/auth/desktop?code=Installed1", TIMEOUT,
                             "the desktop login")
    window.wait_viewable(True)
    assert running.alive()
