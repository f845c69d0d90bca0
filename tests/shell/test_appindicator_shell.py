"""GNOME Shell with the AppIndicator extension on a monitor at scale 2: the
page renders at twice the pixels; the tray item is in the panel, close
hides the window and the tray's menu opens and quits; the date menu's media widget shows the program's player
with its cover and app, and a click on it brings the hidden window back."""
from __future__ import annotations

import json
from pathlib import Path

from accessibility_bus import BUTTON, applications, start_accessibility_bus
from constants import APP_ID, ROOT, TIMEOUT, WEBKIT
from fakes.portal import DARK, SettingsPortal
from fakes.service import Response
from gnome import APPINDICATOR, shell_version, wait_gone, wait_shell
from x11 import wait_until

EXTENSIONS = (APPINDICATOR,)
SCALE = 2  # a HiDPI screen: 2560 x 1600 pixels, 1280 x 800 logical
DESKTOP_ID = f"{APP_ID}.desktop"
PLAYER = "org.mpris.MediaPlayer2.lumora"
COVER = ROOT / "icons/128x128.png"
DATE_MENU = "Main.panel.statusArea.dateMenu"
RATIO_PAGE = """<!doctype html><script src="/report.js"></script>
<script>report({ event: "ratio", ratio: window.devicePixelRatio });</script>"""

TRAY_ITEMS = """Object.entries(Main.panel.statusArea).filter(([key, item]) => key.startsWith('appindicator-') && item)
    .map(([key, item]) => ({ id: item._indicator.id, title: item._indicator.title, status: item._indicator.status,
                             visible: item.visible }))"""

TRAY_ITEM = "Object.entries(Main.panel.statusArea).find(([key, item]) => key.startsWith('appindicator-') && item)[1]"

# The media widget's messages, one per player: a section of the date menu's
# list in GNOME Shell 43, the message view's map of players from 46 on.
SHELL = shell_version()
MEDIA_LIST = (f"[...{DATE_MENU}._messageList._messageView._playerToMessage.values()]" if SHELL >= 46
              else f"{DATE_MENU}._messageList._mediaSection._messages")

# Each message of the media widget: whose player, what it shows, and the
# app the shell finds for it (what a click activates).
MEDIA_MESSAGES = f"""{MEDIA_LIST}.map(m => {{
    const entry = m._player._mprisProxy.DesktopEntry;
    const app = entry ? imports.gi.Shell.AppSystem.get_default().lookup_app(entry + '.desktop') : null;
    const file = m._icon.gicon && m._icon.gicon.get_file ? m._icon.gicon.get_file() : null;
    // 43 keeps the texts in labels; 48 has them as the message's properties.
    return {{ bus: m._player._busName, title: m.titleLabel.get_text(),
             body: m.bodyLabel ? m.bodyLabel.get_text() : m.body,
             cover: file && file.get_path(), fallback: m._icon.has_style_class_name('fallback') || !file,
             app: app && app.get_id(), appIcon: app && app.get_icon().to_string(), visible: m.visible }};
}})"""


def wait_tray_item(gnome) -> dict:
    """The one tray item, once the panel has read its properties: on a busy
    machine it lists the item before they arrive."""
    items = wait_until(lambda: [i for i in gnome.eval(TRAY_ITEMS) or [] if i.get("id")], TIMEOUT,
                       "the tray item in the panel", interval=0.1)
    assert len(items) == 1, items
    return items[0]


def test_close_hides_the_window_and_the_tray_menu_brings_it_back(gnome, launch):
    wait_until(lambda: "org.kde.StatusNotifierWatcher" in gnome.bus_names(), TIMEOUT, "the extension's watcher")
    app = launch()
    window = gnome.shown_window(APP_ID, app.pid)
    item = wait_tray_item(gnome)
    assert (item["id"], item["status"], item["visible"]) == ("lumora-tray", "Active", True), item

    gnome.window_call(window["id"], "w.delete(global.get_current_time())")
    wait_until(lambda: gnome.windows(APP_ID) == [], TIMEOUT, "the window hidden")
    assert app.alive()
    assert wait_tray_item(gnome)["visible"]

    # Back through the tray's menu, and out through it.
    click_tray_menu_item(gnome, "Abrir o Lumora")
    wait_until(lambda: (w := gnome.windows(APP_ID)) and w[0]["showing"] and w[0]["focused"], TIMEOUT,
               "the window back and focused")
    click_tray_menu_item(gnome, "Sair")
    assert app.wait(TIMEOUT) == 0
    wait_until(lambda: not gnome.eval(TRAY_ITEMS), TIMEOUT, "the tray item gone")


def wait_menu_item(gnome, code: str, label: str):
    try:
        return wait_shell(gnome, code, f"the tray menu's item {label}")
    except TimeoutError:
        print("tray menu:", gnome.eval(f"""(m => ({{ open: m.isOpen, opacity: m.actor.opacity,
            translation: [m.actor.translation_x, m.actor.translation_y],
            items: m._getMenuItems().map(i => [i.label ? i.label.text : null, i.is_mapped()]) }}))(
            {TRAY_ITEM}.menu)"""))
        raise


def click_tray_menu_item(gnome, label: str) -> None:
    """Opens the tray item's menu in the panel and clicks the item of that
    label once the menu has stopped sliding in. On a busy machine the menu
    can close under the pointer (the window just raised takes the focus);
    a click the menu never took is tried again, one it took never is."""
    menu = f"{TRAY_ITEM}.menu"
    for _ in range(3):
        gnome.eval(f"""(() => {{
            const menu = {menu};
            if (!menu._lumoraWatched) {{
                menu._lumoraWatched = true;
                menu.connect('activate', (_menu, item) => {{ globalThis.lumoraActivated = item.label.text; }});
            }}
            globalThis.lumoraActivated = null;
        }})()""")
        # Opened again while waiting: a window that takes the focus closes it.
        box = wait_menu_item(gnome, f"""(() => {{
            const menu = {menu}, pointer = menu.actor;
            if (!menu.isOpen) {{
                menu.open();
                return null;
            }}
            const item = menu._getMenuItems().find(i => i.label && i.label.text === {json.dumps(label)});
            if (!item || !item.is_mapped()) return null;
            if (pointer.opacity !== 255 || pointer.translation_x !== 0 || pointer.translation_y !== 0) return null;
            const [x, y] = item.get_transformed_position();
            const [width, height] = item.get_transformed_size();
            return width > 0 && [x, y, width, height];
        }})()""", label)
        x, y, width, height = box
        gnome.click(x + width / 2, y + height / 2)
        outcome = wait_shell(gnome, f"lumoraActivated || ({menu}.isOpen ? null : '(closed)')",
                             f"the tray menu to take the click on {label}")
        if outcome == label:
            return
        assert outcome == "(closed)", f"the click on {label} activated {outcome}"
    raise AssertionError(f"the tray menu closed three times before its item {label} took a click")


def test_the_page_renders_at_the_monitor_scale(gnome, launch, service):
    service.route("/", lambda _r: Response(200, RATIO_PAGE))
    app = launch()
    window = gnome.shown_window(APP_ID, app.pid)
    assert service.wait_for_record(TIMEOUT, event="ratio")["ratio"] == SCALE
    # The first window fits the monitor's work area with its title bar, in
    # logical pixels, and the shell leaves it a normal window (mutter
    # maximises a new one that covers over 80% of the area).
    shown = gnome.windows(APP_ID)[0]
    x, y, width, height = shown["rect"]
    area = gnome.window_call(window["id"], "(r => [r.x, r.y, r.width, r.height])(w.get_work_area_current_monitor())")
    print(f"first window: frame {shown['rect']} in the work area {area}, maximised: {shown['maximized']}")
    assert not shown["maximized"]
    assert area[0] <= x and area[1] <= y and x + width <= area[0] + area[2] and y + height <= area[1] + area[3], \
        (shown["rect"], area)


TREE_PAGE = """<!doctype html><html lang="pt-BR"><meta charset="utf-8"><title>Lumora</title>
<h1>Tocando agora</h1><button>Pausar</button><button>Próxima</button>"""


def test_the_web_process_reaches_the_screen_reader_and_the_portal(gnome, launch, service):
    # The shell's own session: Wayland, the sandboxed web process (whose GTK
    # reads the desktop's settings from the portal), and the accessibility
    # bus a session starts.
    service.route("/", lambda _r: Response(200, TREE_PAGE))
    bus = start_accessibility_bus(gnome.env)
    portal = SettingsPortal(gnome.env["DBUS_SESSION_BUS_ADDRESS"], DARK).start()
    try:
        app = launch(unset=("NO_AT_BRIDGE",))
        gnome.shown_window(APP_ID, app.pid)

        def read():
            ours = [a for a in applications(gnome.env) if a["pid"] == app.pid]
            nodes = {(role, name) for a in ours for role, name, _ in a["nodes"]}
            buttons = {name for role, name in nodes if role in BUTTON}
            return ("heading", "Tocando agora") in nodes and {"Pausar", "Próxima"} <= buttons and ours

        ours = wait_until(read, TIMEOUT, "the page's heading and buttons on the accessibility bus")
        assert [a["name"] for a in ours] == ["Lumora"], ours
        if WEBKIT < (2, 52):
            # Through the program's filter: GTK 3.24.38 in the web process
            # reads all of the portal's settings at once, the program itself never.
            portal.wait_for_call("ReadAll")
        assert [line for line in app.stderr().splitlines() if "portal" in line.lower() or "bus" in line.lower()] == []
    finally:
        portal.stop()
        bus.terminate()
        wait_gone(bus.pid)
        bus.wait()


def start_playing(gnome, launch, media):
    app = launch()
    window = gnome.shown_window(APP_ID, app.pid)
    media.wait_for_record(TIMEOUT, event="ready")
    # Sound starts only from a user's gesture: a real click on the page.
    x, y, width, height = gnome.windows(APP_ID)[0]["rect"]  # placed by now
    gnome.click(x + width / 2, y + height / 2)
    started = media.wait_for(lambda recs: next((r for r in recs if r.get("event") in ("playing", "play-failed")),
                                               None), TIMEOUT, "the track to start")
    assert started["event"] == "playing", started
    return app, window


def test_the_media_widget_shows_one_player_of_ours_and_a_click_brings_the_window_back(gnome, launch, media):
    app, window = start_playing(gnome, launch, media)
    wait_until(lambda: gnome.owner_pid(PLAYER) == app.pid, TIMEOUT, "our player on the bus")

    def ours():
        found = [m for m in gnome.eval(MEDIA_MESSAGES) if m["bus"] == PLAYER]
        return found if found and found[0]["cover"] and found[0]["body"] else None

    found = wait_until(ours, TIMEOUT, "our player with its cover in the media widget", interval=0.1)
    assert len(found) == 1, found
    message = found[0]
    assert (message["title"], message["body"], message["visible"]) == ("Luz de Neon", "Banda Aurora", True), message
    assert not message["fallback"]
    assert Path(message["cover"]).read_bytes() == COVER.read_bytes()
    assert Path(message["cover"]).is_relative_to(gnome.cache_home)
    assert (message["app"], message["appIcon"]) == (DESKTOP_ID, APP_ID), message
    others = [m for m in gnome.eval(MEDIA_MESSAGES) if m["bus"] != PLAYER]
    print(f"media widget: {1 + len(others)} message(s); besides ours: {json.dumps(others)}")
    # Ours is the only player: WebKitGTK 2.52 and later register none for
    # the blank metadata they are handed, and earlier ones get a bus from
    # the program on which they can own no name.
    assert others == [], others
    assert [n for n in gnome.bus_names() if n.startswith("org.mpris.MediaPlayer2.")] == [PLAYER]

    # Closed to the tray, then back through the widget as a user would: open
    # the date menu and click the player.
    gnome.window_call(window["id"], "w.delete(global.get_current_time())")
    wait_until(lambda: gnome.windows(APP_ID) == [], TIMEOUT, "the window hidden")
    gnome.eval(f"{DATE_MENU}.menu.open()")
    box = wait_shell(gnome, f"""(() => {{
        const m = {MEDIA_LIST}.find(m => m._player._busName === '{PLAYER}');
        if (!m || !m.is_mapped()) return null;
        const [x, y] = m.get_transformed_position();
        const [width, height] = m.get_transformed_size();
        return width > 0 && [x, y, width, height];
    }})()""", "our player shown in the open date menu")
    x, y, width, height = box
    # The title's side: the buttons on the right are previous, play or pause, next.
    gnome.click(x + width * 0.3, y + height / 2)
    shown = wait_until(lambda: (w := gnome.windows(APP_ID)) and w[0]["showing"] and w[0]["focused"] and w,
                       TIMEOUT, "the window back and focused")
    assert [w["pid"] for w in shown] == [app.pid]
    assert not gnome.eval(f"{DATE_MENU}.menu.isOpen")
    assert app.alive()
