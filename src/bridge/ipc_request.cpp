/*
 * Turns page calls into plain structs and replies into something the page can receive, for two
 * transports. An HTTP call passes answer_method first, since check_request does not look at the
 * method; decode_body then reads the body as the kind that check_request found, and reply_response
 * or malformed builds the answer. A posted message goes through parse_fallback, and its reply
 * becomes a script in run_callback_script. Bad input comes back as an Error with a text, and
 * nothing is remembered from one call to the next.
 */
#include "bridge/ipc_request.h"

#include <glib.h>

#include <charconv>

#include "platform/percent_decode.h"

namespace lumora::bridge {

namespace {

// Folds ASCII letters only, whatever the locale; other bytes pass through unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = g_ascii_tolower(c);
  return out;
}

// When a header is repeated, the first one counts. The pointer leads into headers and is valid
// only while that list is left unchanged.
const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (g_ascii_strcasecmp(k.c_str(), std::string(name).c_str()) == 0) return &v;
  return nullptr;
}

// Header values that are not visible ASCII cannot be read as text.
bool is_text(std::string_view value) {
  // An empty value passes, so callers that need content must check for it themselves. A UTF-8
  // letter such as 0xC3 0xA9 fails on its first byte.
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A missing header and an unreadable one give different texts, both naming the header. The value
// is returned as a copy.
Result<std::string> text_header(const Headers& headers, std::string_view name) {
  const std::string* value = find_header(headers, name);
  if (!value) return Error{"missing " + std::string(name) + " header"};
  if (!is_text(*value)) return Error{std::string(name) + " header value must be a string"};
  return *value;
}

Result<uint32_t> id_header(const Headers& headers, std::string_view name) {
  auto text = text_header(headers, name);
  if (!text) return Error{text.error()};
  uint32_t id = 0;
  const std::string& s = *text;
  // from_chars stops at the first character that is not a digit, so the comparison with the end is
  // what rejects "12x". It skips no leading blanks, and 4294967296 sets ec because it does not fit
  // in 32 bits.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || s[0] == '+' || s[0] == '-')
    return Error{std::string(name) + " header is not a decimal number"};
  return id;
}

// Without the expose entry, a page of another origin could not read kResponseHeader and so could
// not tell a result from an error.
const Headers& cors_headers() {
  static const Headers h{{"Access-Control-Allow-Origin", "*"},
                         {"Access-Control-Expose-Headers", std::string(kResponseHeader)}};
  return h;
}

// Each response built in this file passes through here, failures included, so that the page may
// read their status and text across origins.
HttpResponse with_cors(int status, Headers headers, std::string body) {
  for (const auto& h : cors_headers()) headers.push_back(h);
  return {status, std::move(headers), std::move(body)};
}

std::optional<uint32_t> as_id(const nlohmann::json& v) {
  // Only whole JSON numbers count: 3.0 is a float and is refused.
  if (!v.is_number_unsigned() && !v.is_number_integer()) return std::nullopt;
  // is_number_integer is also true for unsigned values. One of 2^63 or more turns negative in this
  // conversion and is refused here; smaller ones above UINT32_MAX are refused below.
  if (v.is_number_integer() && v.get<int64_t>() < 0) return std::nullopt;
  uint64_t n = v.get<uint64_t>();
  if (n > UINT32_MAX) return std::nullopt;
  return uint32_t(n);
}

}  // namespace

// The view points into headers, so it must not outlive the response or a change to its header
// list.
std::string_view HttpResponse::content_type() const {
  const std::string* v = find_header(headers, "Content-Type");
  return v ? std::string_view(*v) : std::string_view();
}

// The match is case-sensitive: "post" gets 405. The wildcard in the OPTIONS answer is what lets
// the page send the Lumora headers with its POST.
std::optional<HttpResponse> answer_method(std::string_view method) {
  if (method == "POST") return std::nullopt;
  if (method == "OPTIONS") return with_cors(200, {{"Access-Control-Allow-Headers", "*"}}, {});
  return with_cors(405, {{"Content-Type", "text/plain"}}, "only POST and OPTIONS are allowed");
}

Result<std::string> command_from_uri(std::string_view uri) {
  const Error invalid{"invalid IPC request URL"};
  auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return invalid;
  auto rest = uri.substr(scheme_end + 3);
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return invalid;
  auto path = rest.substr(slash + 1);
  // The cut comes before decoding, so an escaped "?" or "#" stays part of the name.
  path = path.substr(0, path.find_first_of("?#"));
  auto name = percent_decode_strict(path);
  // With an explicit length, g_utf8_validate also refuses an embedded NUL.
  if (!name || !g_utf8_validate(name->data(), gssize(name->size()), nullptr)) return invalid;
  return *name;
}

// The checks run in a fixed order (origin, callback ids, key, content type, command name), and the
// first that fails decides the text the page sees.
Result<CallRequest> check_request(std::string_view uri, const Headers& headers) {
  CallRequest call;

  const std::string* origin = find_header(headers, "Origin");
  if (!origin) return Error{"missing Origin header"};
  if (!is_text(*origin)) return Error{"Origin header value must be a string"};
  auto url = Url::parse(*origin);
  if (!url) return Error{"Origin header is not a valid URL"};

  auto callback = id_header(headers, kCallbackHeader);
  if (!callback) return Error{callback.error()};
  auto error = id_header(headers, kErrorHeader);
  if (!error) return Error{error.error()};
  auto key = text_header(headers, kInvokeKeyHeader);
  if (!key) return Error{key.error()};

  const std::string* type = find_header(headers, "Content-Type");
  if (!type || !is_text(*type)) return Error{"unknown content type"};
  // Parameters, blanks and case do not matter: "Application/JSON ; charset=utf-8" is compared as
  // "application/json". Without a semicolon, find gives npos and the whole value is kept.
  std::string essence = lower(trim(std::string_view(*type).substr(0, type->find(';'))));
  if (essence == "application/json")
    call.body = BodyKind::Json;
  else if (essence == "application/octet-stream")
    call.body = BodyKind::Bytes;
  else
    return Error{"content type " + *type + " is not implemented"};

  auto cmd = command_from_uri(uri);
  if (!cmd) return Error{cmd.error()};

  call.cmd = std::move(*cmd);
  call.origin = std::move(*url);
  call.callback = *callback;
  call.error = *error;
  call.key = std::move(*key);
  return call;
}

// Bytes are taken as they are and cannot fail. The false argument makes the parser return a
// discarded value instead of throwing; an empty JSON body ends up there too.
Result<Payload> decode_body(BodyKind kind, std::string body) {
  if (kind == BodyKind::Bytes) return Payload{Bytes(body.begin(), body.end())};
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded()) return Error{"request body is not valid JSON"};
  return Payload{std::move(json)};
}

HttpResponse malformed(std::string text) { return with_cors(500, {{"Content-Type", "text/plain"}}, std::move(text)); }

// A command's error is still status 200, and only kResponseHeader tells it from a result. The
// other statuses are left to failures of the transport itself.
HttpResponse reply_response(const Reply& reply) {
  switch (reply.kind) {
    case Reply::Kind::Value:
      return with_cors(200, {{"Content-Type", "application/json"}, {std::string(kResponseHeader), "ok"}},
                       json_text(reply.value));
    case Reply::Kind::Bytes:
      return with_cors(200, {{"Content-Type", "application/octet-stream"}, {std::string(kResponseHeader), "ok"}},
                       std::string(reply.bytes.begin(), reply.bytes.end()));
    case Reply::Kind::Error: break;
  }
  return with_cors(200, {{"Content-Type", "application/json"}, {std::string(kResponseHeader), "error"}},
                   json_text(reply.value));
}

Result<FallbackCall> parse_fallback(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return Error{"the message is not a JSON object"};
  FallbackCall call;
  auto cmd = json.find("cmd");
  if (cmd == json.end() || !cmd->is_string()) return Error{"the message has no command name"};
  call.cmd = cmd->get<std::string>();
  // contains guards the lookup, because operator[] on a non-const object would insert a null
  // member for a missing name.
  auto callback = json.contains("callback") ? as_id(json["callback"]) : std::nullopt;
  auto error = json.contains("error") ? as_id(json["error"]) : std::nullopt;
  if (!callback || !error) return Error{"the message has no callback ids"};
  call.callback = *callback;
  call.error = *error;
  // Without a payload the field stays JSON null. A missing key or origin does not fail the parse
  // either; it stays nullopt for the caller to judge.
  if (auto p = json.find("payload"); p != json.end()) call.payload = std::move(*p);
  if (auto k = json.find(kFallbackKeyField); k != json.end() && k->is_string()) call.key = k->get<std::string>();
  if (auto o = json.find(kFallbackOriginField); o != json.end() && o->is_string()) call.origin = o->get<std::string>();
  return call;
}

// With callback 7 and error 8, an Error reply holding "no" gives runCallback(8, "no"), while a
// Value reply would use 7. Bytes are written as JSON too, since a script can only carry text.
std::string run_callback_script(uint32_t callback, uint32_t error, const Reply& reply) {
  uint32_t id = reply.kind == Reply::Kind::Error ? error : callback;
  std::string data = reply.kind == Reply::Kind::Bytes ? json_text(nlohmann::json(reply.bytes)) : json_text(reply.value);
  return "window.__LUMORA_BRIDGE__.runCallback(" + std::to_string(id) + ", " + data + ")";
}

}  // namespace lumora::bridge
