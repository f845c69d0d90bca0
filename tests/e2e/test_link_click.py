"""The link-click script: new-window links are cancelled and open nothing;
other clicks keep their normal behaviour."""
import pytest

from constants import TIMEOUT

ACL = "Command plugin:opener|open_url not allowed by ACL"
# Link rows of site/bridge/links.html (window coordinates of their middles).
BLANK_HTTPS = (200, 50)
BLANK_FTP = (200, 150)
PLAIN_HTTPS = (200, 250)


def page(service):
    return service.wait_for_record(TIMEOUT, event="loaded", page="links")


def click_record(service, after: int, **fields) -> dict:
    def match(recs):
        return next((r for r in recs[after:] if r.get("event") in ("click", "auxclick")
                     and all(r.get(k) == v for k, v in fields.items())), None)
    return service.wait_for(match, TIMEOUT, what=f"a click record with {fields}")


def still_on_page(service, loaded: dict, after: int) -> None:
    alive = service.wait_for(lambda recs: next((r for r in recs[after:] if r.get("event") == "alive"
                                                and r["token"] == loaded["token"]), None), TIMEOUT)
    assert alive["href"] == loaded["href"]


@pytest.mark.home("bridge/links.html")
def test_new_window_clicks_are_cancelled_and_open_nothing(app, window, service, desktop):
    loaded = page(service)
    window.wait_viewable()

    mark = len(service.records)
    window.click(*BLANK_HTTPS)
    assert click_record(service, mark, id="blank-https")["prevented"] is True
    service.wait_for(lambda recs: [r for r in recs[mark:] if r.get("event") == "rejection"], TIMEOUT)

    mark = len(service.records)
    window.click(*PLAIN_HTTPS, modifiers=("ctrl",))
    r = click_record(service, mark, id="plain-https")
    assert r["ctrl"] is True and r["prevented"] is True
    service.wait_for(lambda recs: [r for r in recs[mark:] if r.get("event") == "rejection"], TIMEOUT)

    still_on_page(service, loaded, len(service.records))
    rejections = [r["reason"] for r in service.records if r.get("event") == "rejection"]
    assert rejections == [ACL, ACL]
    assert desktop.launchers.commands() == []
    assert [w.title() for w in desktop.screen.top_levels() if w.viewable()] == ["Lumora"]


@pytest.mark.home("bridge/links.html")
def test_other_protocols_and_buttons_are_left_alone(app, window, service, desktop):
    loaded = page(service)
    window.wait_viewable()

    mark = len(service.records)
    window.click(*BLANK_FTP)
    assert click_record(service, mark, id="blank-ftp")["prevented"] is False

    mark = len(service.records)
    window.click(*BLANK_HTTPS, button=2)
    r = click_record(service, mark, id="blank-https")
    assert r["button"] == 1 and r["prevented"] is False

    still_on_page(service, loaded, len(service.records))
    assert not [r for r in service.records if r.get("event") == "rejection"]
    assert desktop.launchers.commands() == []
    assert [w.title() for w in desktop.screen.top_levels() if w.viewable()] == ["Lumora"]
