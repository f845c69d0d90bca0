"""The web process runs in WebKit's sandbox: namespaces of its own and no
view of the user's home. Where the session cannot run the sandbox, the page
loads without it, and a debug line says why."""
import os
from pathlib import Path

import pytest

from constants import TIMEOUT
from procs import family
from x11 import wait_until

# What the sandbox gives the web process. The IPC namespace stays shared (X11
# shared memory), and a user namespace is needed only by a user without root.
NAMESPACES = ("mnt", "pid", "net", "uts")
NO_SANDBOX = "the web process runs without its sandbox"


def web_process(app) -> int:
    """The pid of the program's web process (its name is cut to 15 bytes)."""
    def find():
        for pid in family(app.pid):
            try:
                if Path(f"/proc/{pid}/comm").read_text().strip() == "WebKitWebProces":
                    return pid
            except OSError:
                pass  # ended meanwhile
        return None
    return wait_until(find, TIMEOUT, "web process")


def namespace(pid: int, kind: str) -> str:
    return os.readlink(f"/proc/{pid}/ns/{kind}")


def log(app) -> str:
    """GLib writes debug lines to stdout, warnings to stderr."""
    return app.stdout() + app.stderr()


def test_web_process_has_its_own_namespaces_and_no_view_of_home(launch, service, desktop):
    secret = desktop.home / "secret.txt"
    secret.write_text("only the user's own programs see this\n")
    app = launch(env={"G_MESSAGES_DEBUG": "lumora"})
    service.wait_for_record(TIMEOUT, event="loaded", page="blank")
    web = web_process(app)
    shared = [k for k in NAMESPACES if namespace(web, k) == namespace(app.pid, k)]
    assert not shared, f"the web process shares the program's {shared} namespaces"
    # The same path, as each process sees the file system.
    assert Path(f"/proc/{app.pid}/root{secret}").exists()
    assert not Path(f"/proc/{web}/root{secret}").exists()
    assert NO_SANDBOX not in log(app)


def runtime_dir_of_another_user(desktop) -> str:
    if os.geteuid() != 0:
        pytest.skip("giving a folder away needs root")
    folder = desktop.tmp / "other-run"
    folder.mkdir(mode=0o700)
    os.chown(folder, 65534, 65534)
    return str(folder)


@pytest.mark.parametrize("runtime_dir", ["unset", "another user's"])
def test_without_a_usable_runtime_folder_the_page_loads_unsandboxed(launch, service, desktop, runtime_dir):
    env = {"G_MESSAGES_DEBUG": "lumora"}
    if runtime_dir == "unset":
        app = launch(env=env, unset=("XDG_RUNTIME_DIR",))
    else:
        app = launch(env={**env, "XDG_RUNTIME_DIR": runtime_dir_of_another_user(desktop)})
    service.wait_for_record(TIMEOUT, event="loaded", page="blank")
    web = web_process(app)
    assert all(namespace(web, k) == namespace(app.pid, k) for k in NAMESPACES)
    wait_until(lambda: f"{NO_SANDBOX}: XDG_RUNTIME_DIR is not a usable folder" in log(app), TIMEOUT,
               "the debug line")
    assert log(app).count(NO_SANDBOX) == 1


@pytest.mark.parametrize("folder", ["XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"])
def test_without_user_folders_the_page_loads_unsandboxed(launch, service, desktop, folder):
    blocker = desktop.tmp / "not-a-folder"
    blocker.write_text("no folder can be made here")
    app = launch(env={"G_MESSAGES_DEBUG": "lumora", folder: str(blocker)})
    service.wait_for_record(TIMEOUT, event="loaded", page="blank")
    web = web_process(app)
    assert all(namespace(web, k) == namespace(app.pid, k) for k in NAMESPACES)
    line = f"{NO_SANDBOX}: the website data, cache or configuration folder cannot be made"
    wait_until(lambda: line in log(app), TIMEOUT, "the debug line")


def test_an_absolute_wayland_socket_elsewhere_keeps_an_x11_session_sandboxed(launch, service, desktop):
    # Without GDK_BACKEND, GDK tries Wayland first, finds no compositor at
    # that path and settles on Xvfb: the web process needs no Wayland socket
    # then, so it keeps its sandbox. (Under a Wayland display such a path
    # turns the sandbox off; no Wayland compositor runs in the tests.)
    app = launch(env={"G_MESSAGES_DEBUG": "lumora", "WAYLAND_DISPLAY": str(desktop.tmp / "shell" / "wayland-0")},
                 unset=("GDK_BACKEND",))
    service.wait_for_record(TIMEOUT, event="loaded", page="blank")
    web = web_process(app)
    shared = [k for k in NAMESPACES if namespace(web, k) == namespace(app.pid, k)]
    assert not shared, f"the web process shares the program's {shared} namespaces"
    assert NO_SANDBOX not in log(app)
    assert app.alive()
