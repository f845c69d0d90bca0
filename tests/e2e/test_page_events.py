"""Desktop-to-page events as the hosted page sees them."""
import pytest

from tray_fixtures import wait_for_events

pytestmark = pytest.mark.home("events_listen.html")


def test_window_listener_gets_the_id_as_a_string_and_document_gets_nothing(service, tray):
    service.wait_for_record(kind="ready")
    tray.click("Tocar / Pausar")
    (event,) = wait_for_events(service, 1)
    assert event["detail"] == "toggle"
    assert event["detailType"] == "string"
    assert event["isCustomEvent"] is True
    assert (event["bubbles"], event["cancelable"]) == (False, False)
    # Dispatched on window and not bubbling: nothing below window hears it.
    assert (event["onDocument"], event["onElement"]) == (0, 0)


def test_events_arrive_in_the_order_sent(service, tray):
    service.wait_for_record(kind="ready")
    for label in ("Próxima", "Tocar / Pausar", "Próxima"):
        tray.click(label)
    got = wait_for_events(service, 3)
    assert [(e["seq"], e["detail"]) for e in got] == [(1, "next"), (2, "toggle"), (3, "next")]
