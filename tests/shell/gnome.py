"""A real GNOME Shell session, headless on Wayland, for the real-shell lane.

One `GnomeSession` owns: a private system bus, a session bus that can start
only dconf and the shell's notification helper, a temporary home, PipeWire
with a null sink (a player registers only while sound really plays), and
`gnome-shell --headless --wayland` with the test-only extension that turns
on unsafe mode. Tests read and drive the shell through
`org.gnome.Shell.Eval`.
"""
from __future__ import annotations

import functools
import itertools
import json
import os
import select
import shutil
import subprocess
import time
from pathlib import Path

from gi.repository import Gio, GLib

from constants import TIMEOUT
from procs import DIE_WITH_PARENT, end_process
from x11 import wait_until

HERE = Path(__file__).resolve().parent
UNSAFE_MODE = "unsafe-mode@tests.lumora"
APPINDICATOR = "ubuntu-appindicators@ubuntu.com"
WAYLAND_DISPLAY = "lumora-shell"
MONITOR = (1280, 800)  # logical pixels: at scale 2 the monitor has twice as many

_SYSTEM_BUS = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# Like the e2e session bus, but the services of the folder given can be
# started.
_SESSION_BUS = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# There is no logind here: a shell that sees /run/systemd/seats asks it for
# a seat and gives up. It runs in a mount namespace of its own where that
# folder is an empty tmpfs.
_WITHOUT_SYSTEMD = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                    'if [ -d /run/systemd ]; then mount -t tmpfs none /run/systemd || exit 1; fi; exec "$@"',
                    "sh"]

_FLAGS = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION


@functools.cache
def shell_version() -> int:
    """The installed GNOME Shell's major version: 43 on Debian 12, 48 on Debian 13."""
    out = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True, check=True).stdout
    return int(out.split()[-1].split(".")[0])


class EvalError(Exception):
    pass


class GnomeSession:
    """A desktop session: `env` is what a program started in it gets."""

    def __init__(self, tmp: Path, runtime_dir: Path, extensions: tuple[str, ...], path: str,
                 data_dirs: str, scale: int = 1):
        self.tmp = tmp
        self.home = tmp / "home"
        self.data_home = self.home / ".local/share"
        self.config_home = self.home / ".config"
        self.cache_home = self.home / ".cache"
        self.runtime_dir = runtime_dir
        for d in (self.data_home, self.config_home, self.cache_home, tmp / "tmp"):
            d.mkdir(parents=True, exist_ok=True)
        self.extensions = (UNSAFE_MODE, *extensions)
        self.scale = scale
        self.env = {
            "PATH": path,
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_CACHE_HOME": str(self.cache_home),
            "XDG_DATA_DIRS": data_dirs,
            "XDG_RUNTIME_DIR": str(runtime_dir),
            "TMPDIR": str(tmp / "tmp"),
            "XDG_CURRENT_DESKTOP": "GNOME",
            "XDG_SESSION_TYPE": "wayland",
            "XDG_SESSION_DESKTOP": "gnome",
            "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8",
        }
        self.shell_proc: subprocess.Popen | None = None
        self._procs: list[subprocess.Popen] = []
        self._bus: Gio.DBusConnection | None = None

    # -- lifecycle ---------------------------------------------------------
    def start(self) -> None:
        self._start_buses()
        self._install_extension()
        self._settings()
        self._start_sound()
        self._start_shell()

    def _start_buses(self) -> None:
        # The system bus only has to exist: the shell's clients of logind,
        # accounts, upower and NetworkManager find nobody there.
        config = self.tmp / "system-bus.conf"
        config.write_text(_SYSTEM_BUS.format(socket=self.runtime_dir / "system_bus"))
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = self._spawn_reporting(
            "system-bus", ["dbus-daemon", f"--config-file={config}", "--nofork"])
        services = self.tmp / "dbus-services"
        services.mkdir(exist_ok=True)
        # dconf keeps the settings; the shell's own helper owns
        # org.freedesktop.Notifications and hands each notice to the shell.
        for service in ("ca.desrt.dconf", "org.gnome.Shell.Notifications"):
            shutil.copy(f"/usr/share/dbus-1/services/{service}.service", services)
        config = self.tmp / "session-bus.conf"
        config.write_text(_SESSION_BUS.format(socket=self.runtime_dir / "bus", services=services))
        # The bus starts dconf with its own environment: the temporary home's.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self._spawn_reporting(
            "session-bus", ["dbus-daemon", f"--config-file={config}", "--nofork"])
        self._bus = Gio.DBusConnection.new_for_address_sync(self.env["DBUS_SESSION_BUS_ADDRESS"], _FLAGS,
                                                            None, None)

    def _spawn_reporting(self, name: str, argv: list[str]) -> str:
        """Starts a dbus-daemon that prints its address on a pipe; returns it."""
        r, w = os.pipe()
        try:
            self.spawn(name, [*argv, f"--print-address={w}"], pass_fds=(w,))
        finally:
            os.close(w)
        with os.fdopen(r, "rb", buffering=0) as out:
            line = b""
            deadline = time.monotonic() + TIMEOUT
            while not line.endswith(b"\n"):
                ready, _, _ = select.select([out], [], [], max(0.0, deadline - time.monotonic()))
                chunk = out.read(256) if ready else b""
                if not chunk:  # ended, or silent past the bound
                    raise RuntimeError(f"{name} did not start: {self.log(name)}")
                line += chunk
        return line.decode().strip()

    def spawn(self, name: str, argv: list[str], **kwargs) -> subprocess.Popen:
        """Starts argv in the session, output to <name>.log; ended at stop()."""
        with open(self.tmp / f"{name}.log", "ab") as out:
            proc = subprocess.Popen([*DIE_WITH_PARENT, *argv], env=self.env, cwd=self.tmp,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=out, start_new_session=True,
                                    **kwargs)
        self._procs.append(proc)
        return proc

    def log(self, name: str) -> str:
        path = self.tmp / f"{name}.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def run(self, *argv: str, check: bool = True) -> subprocess.CompletedProcess:
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=TIMEOUT, check=check)

    def _install_extension(self) -> None:
        # From GNOME Shell 45 an extension is a module; before, a script.
        folder = self.data_home / "gnome-shell/extensions" / UNSAFE_MODE
        folder.mkdir(parents=True)
        source = HERE / "extension" / UNSAFE_MODE
        shutil.copy(source / "metadata.json", folder)
        shutil.copy(source / ("module.js" if shell_version() >= 45 else "legacy.js"), folder / "extension.js")

    def _settings(self) -> None:
        extensions = "[" + ", ".join(f"'{e}'" for e in self.extensions) + "]"
        for schema, key, value in (
                ("org.gnome.shell", "disable-extension-version-validation", "true"),
                ("org.gnome.shell", "enabled-extensions", extensions),
                ("org.gnome.shell", "welcome-dialog-last-shown-version", "'99'"),
                ("org.gnome.desktop.interface", "enable-animations", "false"),
                # What a scale other than 1 needs in Wayland; harmless at 1.
                ("org.gnome.mutter", "experimental-features", "['scale-monitor-framebuffer']")):
            self.run("gsettings", "set", schema, key, value)

    def _start_sound(self) -> None:
        # The session manager and the PulseAudio server give up when
        # PipeWire is not there yet.
        self.spawn("pipewire", ["pipewire"])
        wait_until(lambda: (self.runtime_dir / "pipewire-0").is_socket(), TIMEOUT, "PipeWire")
        for name in ("wireplumber", "pipewire-pulse"):
            self.spawn(name, [name])
        wait_until(lambda: self.run("pactl", "info", check=False).returncode == 0, TIMEOUT, "the sound server")
        self.run("pactl", "load-module", "module-null-sink", "sink_name=nullsink")
        # The sink appears once the session manager has made its node.
        wait_until(lambda: self.run("pactl", "set-default-sink", "nullsink", check=False).returncode == 0, TIMEOUT,
                   "the null sink")

    def _start_shell(self) -> None:
        self.shell_proc = self.spawn("gnome-shell", [
            *_WITHOUT_SYSTEMD, "gnome-shell", "--headless", "--wayland", "--no-x11",
            "--virtual-monitor", f"{MONITOR[0] * self.scale}x{MONITOR[1] * self.scale}",
            "--wayland-display", WAYLAND_DISPLAY])

        def ready():
            if self.shell_proc.poll() is not None:
                raise RuntimeError(f"gnome-shell ended with {self.shell_proc.returncode}:\n"
                                   f"{self.log('gnome-shell')[-4000:]}")
            try:
                return self.eval("!Main.layoutManager._startingUp")
            except (GLib.Error, EvalError):
                return False

        wait_until(ready, TIMEOUT, "GNOME Shell to start with Eval allowed", interval=0.1)
        if self.scale != 1:
            self._set_scale()
        # A session starts in the overview, where no window has the focus.
        self.eval("Main.overview.hide()")
        wait_until(lambda: not self.eval("Main.overview.visible"), TIMEOUT, "the overview to close", interval=0.1)
        self._add_pointer()
        self.env["WAYLAND_DISPLAY"] = WAYLAND_DISPLAY
        self.env["GDK_BACKEND"] = "wayland"

    def _set_scale(self) -> None:
        """The virtual monitor at the session's scale, as the display settings
        would set it (a virtual monitor has no size to guess a scale from)."""
        config = ("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig")
        serial, monitors, _, _ = self.call(*config, "GetCurrentState", None,
                                           "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})")
        (connector, *_), modes, _ = monitors[0]
        mode = next(m[0] for m in modes if m[6].get("is-current"))
        temporary = 1
        self.call(*config, "ApplyMonitorsConfig", GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})", (
            serial, temporary, [(0, 0, float(self.scale), 0, True, [(connector, mode, {})])], {})))
        wait_until(lambda: self.eval("global.display.get_monitor_scale(0)") == self.scale, TIMEOUT,
                   f"the monitor at scale {self.scale}", interval=0.1)

    def stop(self) -> None:
        if self._bus is not None:
            self._bus.close_sync(None)
            self._bus = None
        for proc in reversed(self._procs):
            end_process(proc)
        self._procs.clear()

    # -- the shell ---------------------------------------------------------
    def eval(self, code: str):
        """Runs code in the shell; returns its value as JSON gives it back."""
        reply = self._bus.call_sync("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                                    GLib.Variant("(s)", (code,)), GLib.VariantType("(bs)"),
                                    Gio.DBusCallFlags.NONE, TIMEOUT * 1000, None)
        ok, value = reply.unpack()
        if not ok:
            raise EvalError(value or "Eval refused: unsafe mode is off")
        return json.loads(value) if value else None

    def call(self, dest: str, path: str, iface: str, method: str, args: GLib.Variant | None = None,
             reply_type: str | None = None):
        reply = self._bus.call_sync(dest, path, iface, method, args,
                                    GLib.VariantType(reply_type) if reply_type else None,
                                    Gio.DBusCallFlags.NONE, TIMEOUT * 1000, None)
        return reply.unpack() if reply is not None else None

    def owner_pid(self, name: str) -> int | None:
        try:
            owner = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "GetNameOwner", GLib.Variant("(s)", (name,)), "(s)")[0]
            return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetConnectionUnixProcessID", GLib.Variant("(s)", (owner,)), "(u)")[0]
        except GLib.Error as e:
            if "NameHasNoOwner" in str(e):
                return None
            raise

    def bus_names(self) -> list[str]:
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "ListNames", None, "(as)")[0]

    def _add_pointer(self) -> None:
        """A virtual pointer of the shell's own seat (a Wayland shell has no
        XTEST). A new device drops its first events: it is ready once a
        move reaches the cursor."""
        self.eval("""(() => {
            const { Clutter } = imports.gi;
            const seat = Clutter.get_default_backend().get_default_seat();
            globalThis.lumoraPointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
        })()""")
        spots = itertools.cycle(range(10, 60))

        def moved():
            x = next(spots)
            self.eval(f"lumoraPointer.notify_absolute_motion(imports.gi.GLib.get_monotonic_time(), {x}, 400)")
            return self.eval("global.get_pointer()")[:2] == [x, 400]

        wait_until(moved, TIMEOUT, "the virtual pointer", interval=0.1)

    def click(self, x: float, y: float) -> None:
        """A primary click at (x, y) in stage coordinates."""
        self.eval(f"""(() => {{
            const {{ Clutter, GLib }} = imports.gi;
            lumoraPointer.notify_absolute_motion(GLib.get_monotonic_time(), {x}, {y});
            lumoraPointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY,
                                        Clutter.ButtonState.PRESSED);
            lumoraPointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY,
                                        Clutter.ButtonState.RELEASED);
        }})()""")

    def windows(self, app_id: str) -> list[dict]:
        """The shell's windows whose Wayland app_id is app_id: what the
        window tracker matched them to, and their state."""
        return self.eval(f"""global.get_window_actors().map(a => a.meta_window)
            .filter(w => w.get_wm_class() === {json.dumps(app_id)})
            .map(w => {{
                const app = imports.gi.Shell.WindowTracker.get_default().get_window_app(w);
                const r = w.get_frame_rect();
                return {{ id: w.get_id(), title: w.get_title(), pid: w.get_pid(), app: app && app.get_id(),
                         minimized: w.minimized, maximized: w.get_maximized() !== 0, focused: w.has_focus(),
                         showing: w.showing_on_its_workspace(),
                         rect: [r.x, r.y, r.width, r.height] }};
            }})""")

    def shown_window(self, app_id: str, pid: int | None = None) -> dict:
        """Waits for the one shown window of app_id (of pid, when given)."""
        def probe():
            found = [w for w in self.windows(app_id) if pid is None or w["pid"] == pid]
            return found[0] if len(found) == 1 and found[0]["showing"] and found[0]["rect"][2] > 0 else None
        return wait_until(probe, TIMEOUT, f"the window of {app_id} in the shell", interval=0.1)

    def window_call(self, window_id: int, js: str):
        """Runs js with `w` bound to the shell's window of that id."""
        return self.eval(f"""(() => {{
            const w = global.get_window_actors().map(a => a.meta_window).find(m => m.get_id() === {window_id});
            return {js};
        }})()""")

    def screenshot(self, path: Path) -> Path:
        self.call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                  "Screenshot", GLib.Variant("(bbs)", (False, False, str(path))), "(bs)")
        return path


def wait_shell(session: GnomeSession, code: str, what: str, timeout: float = TIMEOUT):
    """Waits until code, evaluated in the shell, gives something truthy."""
    return wait_until(lambda: session.eval(code), timeout, what, interval=0.1)


def wait_gone(pid: int, timeout: float = TIMEOUT) -> None:
    """Waits until pid has ended (reaped by whoever started it, or a zombie)."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
        except OSError:
            return
        if state == "Z":
            return
        if time.monotonic() > deadline:
            raise TimeoutError(f"pid {pid} still runs after {timeout} s")
        time.sleep(0.05)
