"""Start-up without a usable display ends the program with its fatal message."""
import signal

import pytest

from constants import TIMEOUT

PREFIX = "Failed to initialize gtk backend!"


@pytest.mark.parametrize("env, unset", [
    pytest.param({}, ("DISPLAY", "WAYLAND_DISPLAY"), id="no-display-x11-backend"),
    pytest.param({}, ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND"), id="no-display-any-backend"),
    pytest.param({"DISPLAY": ":31999"}, ("WAYLAND_DISPLAY",), id="display-not-running"),
])
def test_without_a_display_it_aborts_with_the_gtk_message(env, unset, launch, desktop):
    app = launch(env=env, unset=unset)
    status = app.wait(TIMEOUT)
    err = app.stderr()
    assert status == -signal.SIGABRT, err
    assert f"{PREFIX}: " in err
    description = err.split(f"{PREFIX}: ", 1)[1].strip()
    assert description, "the message names the reason"
    # Nothing reached the desktop before the display failed.
    assert desktop.launchers.commands() == []
    assert not list(desktop.data_home.rglob("*.desktop"))
