/*
 * Turns a page call from either transport into a CallVerdict without running or answering
 * anything. decide_scheme and decide_message read their own format into a verdict, then
 * decide_head applies the shared checks in a fixed order. The transport acts on the kind that
 * comes back, and only Run lets the command go ahead.
 */
#include "bridge/call_verdict.h"

#include "bridge/invoke_key.h"

namespace lumora::bridge {

namespace {

CallVerdict verdict(CallVerdict::Kind kind) {
  CallVerdict v;
  v.kind = kind;
  return v;
}

CallVerdict malformed_verdict(HttpResponse response) {
  CallVerdict v = verdict(CallVerdict::Kind::Malformed);
  v.response = std::move(response);
  return v;
}

// What both transports share once the call's head is read: the key, the
// web view, the access tables.
CallVerdict decide_head(CallVerdict v, std::string_view key, const std::optional<Labels>& view,
                        const CallOrigin& origin, std::string_view expected_key, const AccessTable& table,
                        std::optional<Reply> without_view) {
  // Only a key that is present and different counts as wrong. An empty one goes on to be refused
  // below, so the page still gets an answer.
  if (!key.empty() && !same_key(expected_key, key)) {
    v.kind = CallVerdict::Kind::WrongKey;
    return v;
  }
  if (!view) {
    // The scheme passes a reply for this case and the fallback passes none. The fresh verdict
    // drops the command and callback ids along with the call.
    if (!without_view) return verdict(CallVerdict::Kind::Drop);
    v.kind = CallVerdict::Kind::Refused;
    v.reply = std::move(*without_view);
    return v;
  }
  // The empty key is tested first, so a call without a key is refused even where a grant would
  // match.
  if (key.empty() || !table.allows(v.cmd, view->window, view->webview, origin)) {
    v.kind = CallVerdict::Kind::Refused;
    v.reply = Reply::error("Command " + v.cmd + " not allowed by ACL");
    return v;
  }
  v.kind = CallVerdict::Kind::Run;
  return v;
}

CallVerdict decide_scheme(const SchemeCall& call, const std::optional<Labels>& view, std::string_view expected_key,
                          const AccessTable& table) {
  // A method answered here ends the call before its URI or headers are looked at.
  if (auto early = answer_method(call.method)) return malformed_verdict(std::move(*early));
  auto request = check_request(call.uri, call.headers);
  if (!request) return malformed_verdict(malformed(request.error()));
  CallVerdict v;
  v.cmd = std::move(request->cmd);
  v.callback = request->callback;
  v.error = request->error;
  v.body = request->body;
  // The key is still read from request, which outlives the call; only the command was moved out of
  // it.
  return decide_head(std::move(v), request->key, view, call_origin_of(request->origin), expected_key, table,
                     Reply::error("failed to acquire webview reference"));
}

CallVerdict decide_message(const MessageCall& call, const std::optional<Labels>& view, std::string_view expected_key,
                           const AccessTable& table) {
  // A message without command and ids cannot be answered.
  if (!call.text) return verdict(CallVerdict::Kind::Drop);
  auto message = parse_fallback(*call.text);
  if (!message) return verdict(CallVerdict::Kind::Drop);
  CallVerdict v;
  v.cmd = std::move(message->cmd);
  v.callback = message->callback;
  v.error = message->error;
  v.payload = std::move(message->payload);
  // The temporaries made by value_or live until decide_head returns, so views of them stay valid
  // during the checks.
  return decide_head(std::move(v), message->key.value_or(""), view, page_call_origin(message->origin.value_or("")),
                     expected_key, table, std::nullopt);
}

}  // namespace

CallVerdict decide_call(const std::variant<SchemeCall, MessageCall>& call, const std::optional<Labels>& view,
                        std::string_view expected_key, const AccessTable& table) {
  if (const auto* scheme = std::get_if<SchemeCall>(&call)) return decide_scheme(*scheme, view, expected_key, table);
  return decide_message(std::get<MessageCall>(call), view, expected_key, table);
}

CallOrigin page_call_origin(std::string_view origin) {
  // For the local asset origin the inner parse fails on the opaque origin, so the URL itself is
  // compared and comes out Local. For a web page the inner parse succeeds, which strips any path
  // before the compare.
  auto url = Url::parse(origin);
  // "null", an opaque origin, is no URL.
  if (!url) return {CallOrigin::Kind::Remote, std::nullopt};
  // The local origin's scheme is not special: its URL origin is opaque.
  if (auto parsed = Url::parse(url->origin())) return call_origin_of(*parsed);
  return call_origin_of(*url);
}

}  // namespace lumora::bridge
