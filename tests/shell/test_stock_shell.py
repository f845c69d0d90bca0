"""Stock GNOME Shell (no tray): the installed launcher entry in the app grid
and starting from it, the window matched to the app, close quits, the
shell's own notification server shows the program's notices (a download's
with its button), and a lumora link the shell opens brings a minimised window forward."""
from __future__ import annotations

import json
import urllib.parse
from pathlib import Path

from constants import APP_ID, TIMEOUT
from fakes.service import Response
from gnome import wait_gone, wait_shell
from x11 import wait_until

EXTENSIONS = ()  # no tray: the AppIndicator extension is off
DESKTOP_ID = f"{APP_ID}.desktop"
GRID = "Main.overview._overview.controls._appDisplay"


def test_the_app_grid_shows_the_installed_entry_and_starts_it(gnome, service, prefix):
    # The grid fills itself when it is first shown, as a user opens it.
    gnome.eval("Main.overview.showApps()")
    icon = wait_shell(gnome, f"""(() => {{
        const icon = {GRID}._orderedItems.find(i => i.id === {json.dumps(DESKTOP_ID)});
        if (!icon || !icon.is_mapped()) return null;
        const [x, y] = icon.get_transformed_position();
        const [width, height] = icon.get_transformed_size();
        // The shell's own icon theme from 44 on; GTK 3's before.
        const {{ St, Gtk }} = imports.gi;
        const theme = (St.IconTheme ? new St.IconTheme() : new Gtk.IconTheme())
            .lookup_icon(icon.app.get_icon().to_string(), 128, 0);
        return {{ box: [x, y, width, height], name: icon.app.get_name(), icon: icon.app.get_icon().to_string(),
                 file: theme && theme.get_filename() }};
    }})()""", "the entry's icon shown in the app grid")
    assert icon["name"] == "Lumora"
    assert icon["icon"] == APP_ID
    assert icon["file"] == str(prefix / f"share/icons/hicolor/128x128/apps/{APP_ID}.png")

    x, y, width, height = icon["box"]
    gnome.click(x + width / 2, y + height / 2)
    window = gnome.shown_window(APP_ID)
    assert window["app"] == DESKTOP_ID and window["title"] == "Lumora", window
    wait_shell(gnome, "!Main.overview.visible", "the overview to close")
    gnome.window_call(window["id"], "w.delete(global.get_current_time())")
    wait_gone(window["pid"])

    # The program's own lumora handler entry, written at its start, hides
    # from the grid: one Lumora icon stays.
    gnome.eval("Main.overview.showApps()")
    names = wait_shell(gnome, f"""(() => {{
        {GRID}._redisplay();
        const names = {GRID}._orderedItems.map(i => i.name);
        return names.includes('Lumora') && names;
    }})()""", "the grid's icons")
    assert names.count("Lumora") == 1, names
    gnome.eval("Main.overview.hide()")
    wait_shell(gnome, "!Main.overview.visible", "the overview to close")


def test_a_window_started_outside_the_shell_is_matched_by_its_app_id(gnome, launch):
    # Not started by the shell, so not matched by its pid: only the Wayland
    # app_id names the launcher entry.
    app = launch()
    window = gnome.shown_window(APP_ID, app.pid)
    assert window["app"] == DESKTOP_ID, window
    assert gnome.eval(f"""imports.gi.Shell.AppSystem.get_default().lookup_app({json.dumps(DESKTOP_ID)})
                          .get_windows().map(w => w.get_id())""") == [window["id"]]


def test_close_quits_when_no_tray_can_show_the_item(gnome, launch):
    assert "org.kde.StatusNotifierWatcher" not in gnome.bus_names()
    app = launch()
    window = gnome.shown_window(APP_ID, app.pid)
    gnome.window_call(window["id"], "w.delete(global.get_current_time())")
    assert app.wait(TIMEOUT) == 0
    assert gnome.windows(APP_ID) == []
    # With no watcher, the tray library's stand-in (GTK's X11-only status icon)
    # would log a Gtk-CRITICAL here: the item waits for a watcher instead.
    assert "CRITICAL" not in app.stderr(), app.stderr()


def test_the_notification_server_is_the_shell_and_shows_the_page_notice(gnome, launch, service):
    # The shell starts its helper, which owns the name and hands every
    # notice to the shell.
    owner = wait_until(lambda: gnome.owner_pid("org.freedesktop.Notifications"), TIMEOUT,
                       "the notification server")
    helper = Path(f"/proc/{owner}/cmdline").read_bytes().split(b"\0")
    assert b"/usr/share/gnome-shell/org.gnome.Shell.Notifications" in helper, helper
    info = gnome.call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                      "org.freedesktop.Notifications", "GetServerInformation", None, "(ssss)")
    assert info[:2] == ("gnome-shell", "GNOME"), info

    service.home = "notify.html"
    app = launch()
    gnome.shown_window(APP_ID, app.pid)
    service.wait_for_record(TIMEOUT, event="shown", when="load")
    notices = wait_shell(gnome, """(() => {
        const found = Main.messageTray.getSources().flatMap(s => s.notifications.map(n => ({
            source: s.title, app: s.app ? s.app.get_id() : null, title: n.title,
            body: n.bannerBodyText ?? n.body })))
            .filter(n => n.title === 'Tocando agora');
        return found.length > 0 && found;
    })()""", "the notice in the shell's message tray")
    assert [(n["source"], n["title"], n["body"]) for n in notices] == [("Lumora", "Tocando agora", "de top (load)")]
    assert notices[0]["app"] == DESKTOP_ID, notices


def test_the_download_notice_has_a_button_that_shows_the_file(gnome, launch, service):
    # The shell draws no button for a notice's default action: a user sees
    # what the notice can do only through an action of its own.
    service.route("/files/track", lambda _r: Response(200, b"ID3" + bytes(64), "audio/mpeg"))
    service.home = "download.html?" + urllib.parse.urlencode({"href": "/files/track", "name": "song.mp3"})
    app = launch()
    gnome.shown_window(APP_ID, app.pid)
    buttons = wait_shell(gnome, """(() => {
        const found = Main.messageTray.getSources().flatMap(s => s.notifications)
            .filter(n => n.title === 'Download concluído');
        return found.length > 0 && found.map(n => (n.actions || []).map(a => a.label));
    })()""", "the download notice in the shell's message tray")
    assert buttons == [["Mostrar na pasta"]], buttons


def test_a_link_the_shell_opens_brings_the_minimised_window_forward(gnome, launch, service):
    app = launch()
    window = gnome.shown_window(APP_ID, app.pid)
    gnome.window_call(window["id"], "w.minimize()")
    wait_until(lambda: gnome.windows(APP_ID)[0]["minimized"], TIMEOUT, "the window minimised")

    # As the shell opens a link the user clicked (in a notice, the run
    # dialog): the scheme's default handler with the shell's launch context,
    # stamped with the time of that click. The context hands the launch an
    # activation token only when the entry asks for startup notification.
    gnome.eval("""imports.gi.Gio.AppInfo.launch_default_for_uri('lumora://auth?code=Shell1',
        global.create_app_launch_context(global.display.get_current_time_roundtrip(), -1))""")
    service.wait_for_request(lambda r: r.path == "/auth/desktop?code=Shell1", TIMEOUT, "the login link")
    wait_until(lambda: (w := gnome.windows(APP_ID)) and not w[0]["minimized"] and w[0]["focused"] and w,
               TIMEOUT, "the window shown and focused")
    assert app.alive()
    assert [w["pid"] for w in gnome.windows(APP_ID)] == [app.pid]
