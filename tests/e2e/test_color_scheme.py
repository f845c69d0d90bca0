"""The desktop's light or dark style reaches the window and the page: from
the settings portal, else from GNOME's settings, and again when it changes."""
from __future__ import annotations

import pytest

from fakes.portal import DARK, LIGHT

TIMEOUT = 30

pytestmark = pytest.mark.home("color_scheme.html")


def wait_scheme(service, dark: bool, after: int = 0) -> int:
    """Waits until the page has reported the style, in a report after the
    first `after` ones; returns how many reports there are then."""
    def seen(records):
        schemes = [r for r in records if r.get("event") == "scheme"]
        return schemes[-1]["dark"] == dark and schemes[-1]["seen"] > after if schemes else False
    service.wait_for(seen, TIMEOUT, what=f"the page seeing dark={dark}")
    return [r for r in service.records if r.get("event") == "scheme"][-1]["seen"]


@pytest.mark.parametrize("version", [2, 1], ids=["ReadOne", "older-portal-with-Read-only"])
def test_the_portals_style_reaches_the_page_and_follows_changes(settings_portal, launch, service, version):
    portal = settings_portal(DARK, version)
    launch()
    seen = wait_scheme(service, dark=True)
    portal.set_color_scheme(LIGHT)
    seen = wait_scheme(service, dark=False, after=seen)
    portal.set_color_scheme(DARK)
    wait_scheme(service, dark=True, after=seen)


def test_without_a_portal_gnomes_key_is_followed(launch, service, desktop):
    keyfile = desktop.config_home / "glib-2.0/settings/keyfile"
    keyfile.parent.mkdir(parents=True)

    def set_key(value: str) -> None:
        keyfile.write_text(f"[org/gnome/desktop/interface]\ncolor-scheme='{value}'\n")

    set_key("prefer-dark")
    # GLib's own key-file settings backend: real settings without a dconf service.
    launch(env={"GSETTINGS_BACKEND": "keyfile"})
    seen = wait_scheme(service, dark=True)
    set_key("default")
    wait_scheme(service, dark=False, after=seen)
