"""The page bridge in the real web view: the injected objects, calls and
their answers, refusals, and the transport's two paths."""
import re
import threading
import urllib.parse

import pytest

from fakes.service import Response
from bridge_support import (calls_page, case_page, result, serve_scripts,
                            wrong_key_lines)
from constants import ORIGIN, PORT, TIMEOUT
from pages import nav_page
from x11 import wait_until

# Loads (the navigation policy allows "localhost") but is not the service origin.
OTHER_ORIGIN = f"http://localhost:{PORT}"


def acl(cmd: str) -> dict:
    return {"cmd": cmd, "ok": False, "value": f"Command {cmd} not allowed by ACL"}


def granted(cmd: str) -> dict:
    """clear_presence answered by the command handler: resolved with null."""
    return {"cmd": cmd, "ok": True, "value": None}


@pytest.mark.home(calls_page(("clear_presence",), ("open_login", {"provider": "Google"}),
                             ("plugin:event|listen", {"event": "x", "handler": 1}),
                             ("plugin:opener|open_url", {"url": "https://example.org/"}),
                             ("Clear_presence",), ("clear_presence ",)))
def test_service_page_reaches_granted_commands_and_nothing_else(app, service, desktop):
    r = result(service, "invoke")
    assert r["origin"] == ORIGIN
    assert r["results"] == [granted("clear_presence"),
                            {"cmd": "open_login", "ok": False, "value": "login desconhecido"},
                            acl("plugin:event|listen"), acl("plugin:opener|open_url"),
                            acl("Clear_presence"), acl("clear_presence ")]
    assert desktop.launchers.commands() == []


@pytest.mark.home(nav_page(f"{OTHER_ORIGIN}/{calls_page(('presence', {}), ('clear_presence',))}"))
def test_other_origin_that_loads_is_refused(app, service):
    r = result(service, "invoke")
    assert r["origin"] == OTHER_ORIGIN
    assert r["results"] == [acl("presence"), acl("clear_presence")]


@pytest.mark.home(case_page("surface"))
def test_injected_objects_are_fixed_and_hold_no_key(app, service):
    r = result(service, "surface")
    assert r["seenAtStart"] == {"desktop": True, "invoke": "function", "ipc": "object"}
    fixed = {"writable": False, "enumerable": False, "configurable": False}
    assert r["windowProps"] == {
        "__LUMORA_DESKTOP__": {**fixed, "type": "boolean"},
        "__LUMORA_BRIDGE__": {**fixed, "type": "object"},
        "__LUMORA_EVENTS__": {**fixed, "type": "object"},
        "ipc": {**fixed, "type": "object"},
    }
    members = {"plugins": "object", "metadata": "object", "invoke": "function",
               "transformCallback": "function", "unregisterCallback": "function",
               "runCallback": "function", "callbacks": "object", "convertFileSrc": "function",
               "ipc": "function", "postMessage": "function", "routing": "object"}
    assert r["members"] == {name: {**fixed, "type": kind} for name, kind in members.items()}
    assert r["enumerable"] == []
    assert r["stillInvoke"] == "function"
    assert r["routing"] == {"pattern": "brownfield"} and r["routingFrozen"]
    assert r["ipcFrozen"] and r["channelFrozen"] and r["channel"] == ["postMessage"]
    assert r["metadata"] == {"currentWindow": {"label": "main"}, "currentWebview": {"label": "main"}}
    assert r["path"] == {"sep": "/", "delimiter": ":"}
    assert r["events"] == ["unregisterListener"]
    assert r["callbacksIsMap"] and r["registered"] and r["idIsU32"]
    assert r["convert"] == ["asset://localhost/a%20b%2Fc%23d",
                            "ipc://localhost/plugin%3Aopener%7Copen_url"]
    assert r["unknownRun"] == "ok"
    assert r["keyInSources"] == 0
    assert r["frameHasBridge"] is False


@pytest.mark.home(case_page("methods"))
def test_request_scheme_answers_other_methods(app, service):
    r = result(service, "methods")
    not_allowed = {"status": 405, "type": "text/plain", "kind": None,
                   "body": "only POST and OPTIONS are allowed"}
    assert r["GET"] == not_allowed
    assert r["PUT"] == not_allowed
    # Read at all from another origin means the CORS header was there.
    assert r["OPTIONS"] == {"status": 200, "type": None, "kind": None, "body": ""}


@pytest.mark.home(case_page("headers"))
def test_malformed_requests_are_answered_with_the_fault(app, service):
    r = result(service, "headers")

    def fault(text):
        return {"status": 500, "type": "text/plain", "kind": None, "body": text}

    assert r["noCallback"] == fault("missing Lumora-Callback header")
    assert r["badError"] == fault("Lumora-Error header is not a decimal number")
    assert r["noKey"] == fault("missing Lumora-Invoke-Key header")
    assert r["textPlain"] == fault("content type text/plain is not implemented")
    # Header faults are answered before the key is looked at.
    assert wrong_key_lines(app) == []


@pytest.mark.home(case_page("pageHeaders"))
def test_page_headers_in_every_fetch_form_reach_the_scheme(app, service):
    r = result(service, "pageHeaders")
    done = {"ok": True, "value": None}
    assert r["headersObject"] == done
    assert r["pairs"] == done
    # A page header named like one of the bridge's does not spoil the call.
    assert r["ownNames"] == done
    assert r["badPair"] == {"ok": False, "value": {"thrown": "TypeError: a header must be a [name, value] pair"}}
    # A refused header form does not count as a blocked scheme.
    assert r["after"] == done
    assert wrong_key_lines(app) == []


@pytest.mark.home(case_page("big"))
def test_request_body_is_read_up_to_16_mib(app, service):
    r = result(service, "big")
    assert r["atLimit"] == {"ok": True, "value": None}
    assert r["overLimit"] == {"ok": False, "value": "request body is larger than 16 MiB"}


def alive(records, case):
    return [x for x in records if x.get("event") == "alive" and x.get("case") == case]


def dropped_count(line: str) -> int:
    """How many dropped calls one wrong-key line stands for."""
    m = re.fullmatch(r"lumora: dropped (\d+) more calls? with a wrong invoke key", line)
    if m:
        return int(m.group(1))
    assert re.fullmatch(r'lumora: dropped a call to command ".*": it carried a wrong invoke key', line), line
    return 1


@pytest.mark.home(case_page("stale"))
def test_stale_key_fails_at_once_and_is_reported_without_the_key(app, service):
    r = result(service, "stale")
    # A later call with the right key is answered...
    assert r["later"] == {"ok": True, "value": None}
    # ...the scheme call failed like any failed load, and the message got nothing.
    seen = service.wait_for(lambda recs: next((x for x in alive(recs, "stale") if x["fetch"]), None), TIMEOUT)
    assert seen["fetch"] == "failed TypeError: Load failed"
    # The first drop is named; the second, within the same second, is counted on the next line.
    lines = wait_until(lambda: len(wrong_key_lines(app)) == 2 and wrong_key_lines(app), TIMEOUT,
                       "two wrong-key lines")
    assert lines[0] in ('lumora: dropped a call to command "clear_presence": it carried a wrong invoke key',
                        'lumora: dropped a call to command "open_login": it carried a wrong invoke key')
    assert lines[1] == "lumora: dropped 1 more call with a wrong invoke key"
    assert "Zx(3kVw8P!m.0aQ2r+Tb" not in app.stderr()
    mark = max([x["n"] for x in alive(service.records, "stale")] or [0])
    last = service.wait_for(lambda recs: next((x for x in alive(recs, "stale") if x["n"] >= mark + 4), None),
                            TIMEOUT)
    assert last["fallback"] is None
    assert app.alive()


FLOOD_FETCHES, FLOOD_MESSAGES = 500, 100


@pytest.mark.home(case_page("flood", fetches=FLOOD_FETCHES, messages=FLOOD_MESSAGES))
def test_wrong_key_calls_in_bulk_all_fail_and_are_counted_on_few_lines(app, service):
    r = result(service, "flood")
    assert r["counts"] == {"failed TypeError": FLOOD_FETCHES}
    assert r["later"] == {"ok": True, "value": None}
    # Every drop is accounted for, on a line a second at most.
    lines = wait_until(lambda: (sum(map(dropped_count, wrong_key_lines(app))) >= FLOOD_FETCHES + FLOOD_MESSAGES
                                and wrong_key_lines(app)), TIMEOUT, "every dropped call counted")
    assert sum(map(dropped_count, lines)) == FLOOD_FETCHES + FLOOD_MESSAGES
    assert len(lines) <= 10, lines
    mark = max([x["n"] for x in alive(service.records, "flood")] or [0])
    last = service.wait_for(lambda recs: next((x for x in alive(recs, "flood") if x["n"] >= mark + 4), None),
                            TIMEOUT)
    assert last["fallback"] is None
    assert app.alive()


@pytest.mark.home(case_page("policy", page="bridge/csp.html"))
def test_page_policy_blocking_the_scheme_falls_back_for_good(app, service):
    r = result(service, "policy")
    assert r["results"] == [granted("clear_presence"), acl("plugin:event|listen"), granted("clear_presence")]
    # Only the first call tried the scheme.
    assert len(r["blocked"]) == 1 and r["blocked"][0].startswith("ipc://localhost/")
    assert wrong_key_lines(app) == []


@pytest.mark.home(case_page("early"))
def test_invoke_before_ipc_exists_is_delivered_in_order(app, service):
    serve_scripts(service)
    r = result(service, "early")
    assert r["results"] == ["first delivered", "second delivered"]
    assert r["order"] == ["first", "second", "third"]
    assert r["third"] == "third delivered"
    assert r["deliveredAfterInstall"] is True


def text(payload: str) -> dict:
    return {"bodyType": "string", "body": payload,
            "contentType": "application/json"}


def octets(values: list[int]) -> dict:
    return {"bodyType": "bytes", "body": values, "contentType": "application/octet-stream"}


# The transport's payload encoding, payload by payload (built in cases.js).
ENCODED = {
    "object": text('{"a":1,"s":"\u00e9"}'),
    "map": text('{"k":1}'),
    "nestedMap": text('{"m":{"x":[1]}}'),
    "bytesInObject": text('{"u":[1,2,255]}'),
    "bufferInObject": text('{"b":[7,8]}'),
    "hookInObject": text('{"h":"hooked"}'),
    "hookWhole": text('{"x":1}'),
    "nullPayload": text("null"),
    "string": text('"text"'),
    "arrayBuffer": octets([0, 1, 255]),
    "uint8Array": octets([9, 8]),
    "int16Array": octets([1, 0, 255, 255]),
    "dataView": octets([6, 7]),
    "array": octets([1, 2, 3]),
}


@pytest.mark.home(case_page("encoder"))
def test_payload_encoding_and_fallback_message(app, service):
    serve_scripts(service)
    r = result(service, "encoder")
    for name, expected in ENCODED.items():
        sent = r["payloads"][name]
        headers = sent["headers"]
        got = {"bodyType": "string" if sent["bodyType"] == "string" else "bytes", "body": sent["body"],
               "contentType": headers["Content-Type"]}
        assert got == expected, name
        assert sent["url"] == "ipc://localhost/echo" and sent["method"] == "POST"
        assert headers["Lumora-Callback"] == "1" and headers["Lumora-Error"] == "2"
        assert headers["Lumora-Invoke-Key"] == "sandbox-key"

    with_options = r["withOptions"]
    assert with_options["url"] == "ipc://localhost/plugin%3Aopener%7Copen_url"
    assert with_options["headers"]["X-Extra"] == "yes"
    assert with_options["headers"]["Lumora-Callback"] == "3"

    # options.headers read as fetch reads them; the bridge's own names win.
    ours = {"Content-Type": "application/json", "Lumora-Callback": "3", "Lumora-Error": "4",
            "Lumora-Invoke-Key": "sandbox-key"}
    forms = r["headerForms"]
    assert forms["headersObject"] == {"x-extra": "yes", "x-two": "a", **ours}
    assert forms["pairs"] == {"X-Extra": "yes, again", **ours}
    assert forms["record"] == {"X-Extra": "yes", **ours}
    assert forms["badPair"] == {"thrown": "TypeError: a header must be a [name, value] pair", "sent": 0}
    assert forms["notObject"] == {"thrown": "TypeError: options.headers must be an object", "sent": 0}
    assert forms["nullHeaders"] == forms["notObject"]

    # One failed fetch: that call and the next go through the message handler,
    # each with the key and the origin of the document that made it (the
    # sandboxed copy's is opaque).
    assert r["fetchesAfterFailure"] == 1
    assert r["posted"] == [
        {"cmd": "presence", "callback": 5, "error": 6, "payload": {"m": {"a": 1}},
         "options": {"headers": {"X-Extra": "yes"}, "customProtocolIpcBlocked": True},
         "__invokeKey": "sandbox-key", "__origin": "null"},
        {"cmd": "clear_presence", "callback": 7, "error": 8, "payload": [1, 2],
         "options": {"customProtocolIpcBlocked": True}, "__invokeKey": "sandbox-key", "__origin": "null"},
    ]
    assert wrong_key_lines(app) == []


@pytest.mark.parametrize("transport", ["scheme", "fallback"])
def test_a_call_is_judged_by_the_document_that_made_it(transport, launch, service):
    # A page of another origin calls while the window is already loading the
    # service: the window's address says service, the caller is not.
    released = threading.Event()

    def hold(request):
        released.wait(TIMEOUT)
        return Response(200, "<!doctype html><title>service</title>")

    service.route("/hold", hold)
    race = f"http://localhost:{PORT}/bridge/race.html?" + urllib.parse.urlencode(
        {"transport": transport, "to": f"{service.origin}/hold"})
    service.home = nav_page(race)
    launch()
    service.wait_for_record(TIMEOUT, event="leaving")
    try:
        service.wait_for(lambda recs: len([r for r in recs if r.get("event") == "call" and r["leaving"]]) >= 30,
                         TIMEOUT, what="calls made while the window loads the service")
    finally:
        released.set()
    outcomes = {r["outcome"] for r in service.records if r.get("event") == "call"}
    # None ran; a fetch still out when the page goes is cut off by WebKit.
    assert "Command clear_presence not allowed by ACL" in outcomes
    assert outcomes <= {"Command clear_presence not allowed by ACL", "TypeError: Load failed"}, outcomes
