/*
 * Follows a page's call through the bridge's request handling, one pure function at a time.
 * check_request turns a URL and headers into a call or an error text, decode_body reads the body
 * by the kind found there, and reply_response turns the command's reply into HTTP. The fallback
 * path carries the same call as one JSON message and answers with a script instead of a response.
 * Most cases start from one good request and spoil a single part, so the expected error can have
 * only one cause.
 */
#include "bridge/ipc_request.h"

#include <gtest/gtest.h>

namespace lumora::bridge {
namespace {

// Passes each header check as it stands. The error id is 4294967295, the largest 32-bit value, so
// accepting it also tests the upper bound.
const Headers kGood{{"Origin", "https://lumora.example"},
                    {"Lumora-Callback", "12"},
                    {"Lumora-Error", "4294967295"},
                    {"Lumora-Invoke-Key", "abcdefghij0123456789"},
                    {"Content-Type", "application/json"}};

// Copies kGood without the named header, then appends the new value if there is one; nullopt
// therefore leaves the header out, while an empty string sends it empty. The name is compared
// exactly, so it must be spelled as in kGood or the old header stays beside the new one.
Headers with(std::string_view name, std::optional<std::string> value) {
  Headers out;
  for (const auto& h : kGood)
    if (h.first != name) out.push_back(h);
  if (value) out.emplace_back(std::string(name), *value);
  return out;
}

TEST(IpcRequest, GoodRequest) {
  auto call = check_request("ipc://localhost/presence", kGood);
  // GoogleTest evaluates the text after << only when the assertion fails, so error() is not read
  // from an accepted call.
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->cmd, "presence");
  EXPECT_EQ(call->origin.host(), "lumora.example");
  EXPECT_EQ(call->callback, 12u);
  EXPECT_EQ(call->error, 4294967295u);
  EXPECT_EQ(call->key, "abcdefghij0123456789");
  EXPECT_EQ(call->body, BodyKind::Json);
}

TEST(IpcRequest, HeaderChecks) {
  struct Case {
    std::string_view header;
    std::optional<std::string> value;  // nullopt: header absent
    std::string error;                 // empty: accepted
  };
  // The ids take digits only: signs, blanks, a hex prefix and a fraction are all refused.
  // 4294967296 is one past the 32-bit range and must fail rather than wrap to 0. Control bytes and
  // bytes beyond ASCII fail earlier, with the "must be a string" text. For JSON, letter case and a
  // parameter after the semicolon make no difference, but a longer name such as application/jsonx
  // does.
  const Case cases[] = {
      {"Origin", std::nullopt, "missing Origin header"},
      {"Origin", "https://lumora.example\x01", "Origin header value must be a string"},
      {"Origin", "https://lumora.\xc3\xa9xample", "Origin header value must be a string"},
      {"Origin", "null", "Origin header is not a valid URL"},
      {"Origin", "", "Origin header is not a valid URL"},
      {"Origin", "lumora-app://localhost", ""},
      {"Lumora-Callback", std::nullopt, "missing Lumora-Callback header"},
      {"Lumora-Callback", "1\x7f", "Lumora-Callback header value must be a string"},
      {"Lumora-Callback", "", "Lumora-Callback header is not a decimal number"},
      {"Lumora-Callback", "-1", "Lumora-Callback header is not a decimal number"},
      {"Lumora-Callback", "+1", "Lumora-Callback header is not a decimal number"},
      {"Lumora-Callback", "0x10", "Lumora-Callback header is not a decimal number"},
      {"Lumora-Callback", "1.5", "Lumora-Callback header is not a decimal number"},
      {"Lumora-Callback", " 7", "Lumora-Callback header is not a decimal number"},
      {"Lumora-Callback", "4294967296", "Lumora-Callback header is not a decimal number"},
      {"Lumora-Callback", "0", ""},
      {"Lumora-Error", std::nullopt, "missing Lumora-Error header"},
      {"Lumora-Error", "abc", "Lumora-Error header is not a decimal number"},
      {"Lumora-Invoke-Key", std::nullopt, "missing Lumora-Invoke-Key header"},
      {"Lumora-Invoke-Key", "k\xff", "Lumora-Invoke-Key header value must be a string"},
      // An empty key is text; the key comparison, not the header check, refuses it.
      {"Lumora-Invoke-Key", "", ""},
      {"Content-Type", std::nullopt, "unknown content type"},
      {"Content-Type", "text/plain;charset=UTF-8", "content type text/plain;charset=UTF-8 is not implemented"},
      {"Content-Type", "application/jsonx", "content type application/jsonx is not implemented"},
      {"Content-Type", "application/json; charset=utf-8", ""},
      {"Content-Type", "Application/JSON", ""},
      {"Content-Type", "application/octet-stream", ""},
  };
  for (const auto& c : cases) {
    auto call = check_request("ipc://localhost/presence", with(c.header, c.value));
    // An empty error means the case must be accepted. The middle branch reports a wrongly accepted
    // call, so that error() is read only from a refused one.
    if (c.error.empty())
      EXPECT_TRUE(call) << c.header << ": " << call.error();
    else if (call)
      ADD_FAILURE() << c.header << " " << c.value.value_or("(absent)") << " was accepted";
    else
      EXPECT_EQ(call.error(), c.error);
  }
}

TEST(IpcRequest, HeaderNamesAreCaseInsensitiveAndChecksRunInOrder) {
  Headers lower;
  for (const auto& [k, v] : kGood) {
    std::string name = k;
    // tolower is defined only for unsigned char values and EOF; the plain ASCII names in kGood
    // meet that.
    for (auto& ch : name) ch = char(std::tolower(ch));
    lower.emplace_back(name, v);
  }
  EXPECT_TRUE(check_request("ipc://localhost/presence", lower));
  // Origin is judged before the ids, the ids before the key.
  auto call = check_request("ipc://localhost/presence", {{"Lumora-Invoke-Key", "x"}});
  // Both ids and the content type are absent here as well, so the message shows which check stops
  // the request first.
  ASSERT_FALSE(call);
  EXPECT_EQ(call.error(), "missing Origin header");
  call = check_request("ipc://localhost/presence", {{"Origin", "https://a.test"}, {"Lumora-Invoke-Key", "x"}});
  ASSERT_FALSE(call);
  EXPECT_EQ(call.error(), "missing Lumora-Callback header");
}

TEST(IpcRequest, CommandFromUri) {
  struct Case {
    std::string_view uri;
    std::optional<std::string> cmd;
  };
  // The command is the path after its first slash, percent-decoded, without query or fragment: %3A
  // becomes a colon and %7C a bar. The decoded bytes must be UTF-8, so %C3%A9 passes while %FF, a
  // well-formed escape, does not. A lone slash gives an empty command, but a URL with no path is
  // an error.
  const Case cases[] = {
      {"ipc://localhost/presence", "presence"},
      {"ipc://localhost/plugin%3Aopener%7Copen_url", "plugin:opener|open_url"},
      {"ipc://localhost/a%20b?x=1#f", "a b"},
      {"ipc://localhost/%C3%A9", "\xc3\xa9"},
      {"ipc://localhost/", ""},
      {"ipc://localhost/%", std::nullopt},
      {"ipc://localhost/%4", std::nullopt},
      {"ipc://localhost/%zz", std::nullopt},
      {"ipc://localhost/%FF", std::nullopt},
      {"ipc://localhost", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) {
    auto cmd = command_from_uri(c.uri);
    // Comparing the error text when decoding fails makes the test print the reason instead of
    // reading a value that is not there.
    if (c.cmd)
      EXPECT_EQ(cmd.ok() ? *cmd : cmd.error(), *c.cmd) << c.uri;
    else if (cmd)
      ADD_FAILURE() << c.uri << " gave " << *cmd;
    else
      EXPECT_EQ(cmd.error(), "invalid IPC request URL");
  }
  // The headers are all good, so only the URL can cause this refusal.
  auto call = check_request("ipc://localhost/%FF", kGood);
  ASSERT_FALSE(call);
  EXPECT_EQ(call.error(), "invalid IPC request URL");
}

// Returns the first header with exactly this name. The "(absent)" text lets a table row demand
// that a header is not sent, which an empty string could not tell from an empty value.
std::string header(const HttpResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return "(absent)";
}

TEST(IpcRequest, Responses) {
  struct Case {
    std::string name;
    HttpResponse response;
    int status;
    std::string content_type, kind, body;
  };
  // A command that fails still answers 200; only Lumora-Response tells its error from a result.
  // Other statuses are for requests refused before any command ran. The byte 0xff is not UTF-8 and
  // JSON text must be, so it comes out as U+FFFD, the bytes ef bf bd.
  const Case cases[] = {
      {"value", reply_response(Reply::ok({{"a", 1}})), 200, "application/json", "ok", R"({"a":1})"},
      {"null", reply_response(Reply::ok()), 200, "application/json", "ok", "null"},
      {"bytes", reply_response(Reply::raw({0, 255})), 200, "application/octet-stream", "ok", std::string("\0\xff", 2)},
      {"error", reply_response(Reply::error("login desconhecido")), 200, "application/json", "error",
       R"("login desconhecido")"},
      {"bad utf-8", reply_response(Reply::error("x\xff")), 200, "application/json", "error", "\"x\xef\xbf\xbd\""},
      {"malformed", malformed("missing Origin header"), 500, "text/plain", "(absent)", "missing Origin header"},
      {"GET", *answer_method("GET"), 405, "text/plain", "(absent)", "only POST and OPTIONS are allowed"},
      {"PUT", *answer_method("PUT"), 405, "text/plain", "(absent)", "only POST and OPTIONS are allowed"},
      {"OPTIONS", *answer_method("OPTIONS"), 200, "(absent)", "(absent)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.response.status, c.status);
    EXPECT_EQ(header(c.response, "Content-Type"), c.content_type);
    EXPECT_EQ(header(c.response, "Lumora-Response"), c.kind);
    EXPECT_EQ(c.response.body, c.body);
    // The page's origin differs from that of the ipc URL, so without these two headers its script
    // could read neither the response nor Lumora-Response. Refusals need them too, or the page
    // could not see why a call failed.
    EXPECT_EQ(header(c.response, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(c.response, "Access-Control-Expose-Headers"), "Lumora-Response");
  }
  // The preflight must allow the bridge's own request headers, or the browser never sends the
  // POST.
  EXPECT_EQ(header(*answer_method("OPTIONS"), "Access-Control-Allow-Headers"), "*");
  // POST has no ready answer; the empty result sets it apart from the methods settled here.
  EXPECT_FALSE(answer_method("POST"));
}

TEST(IpcRequest, DecodeBody) {
  auto json = decode_body(BodyKind::Json, R"({"playing":{"title":"a"},"k":1,"k":2})");
  ASSERT_TRUE(json);
  // A repeated key keeps its last value.
  EXPECT_EQ(std::get<nlohmann::json>(*json)["k"], 2);
  // The explicit length keeps the leading NUL in the string. The brace shows that a bytes body is
  // not parsed.
  auto bytes = decode_body(BodyKind::Bytes, std::string("\0\x01{", 3));
  ASSERT_TRUE(bytes);
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(std::get<Bytes>(*bytes), (Bytes{0, 1, '{'}));
  // An empty body is an error too, not a null value.
  for (std::string bad : {"", "{", "{'a':1}", "[1,]"}) {
    auto r = decode_body(BodyKind::Json, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "request body is not valid JSON");
  }
}

TEST(IpcRequest, FallbackMessage) {
  auto call = parse_fallback(
      R"({"cmd":"presence","callback":1,"error":4294967295,"payload":{"a":[1]},"options":{},"__invokeKey":"k"})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->cmd, "presence");
  EXPECT_EQ(call->callback, 1u);
  EXPECT_EQ(call->error, 4294967295u);
  EXPECT_EQ(call->payload, nlohmann::json({{"a", {1}}}));
  EXPECT_EQ(call->key, "k");

  // A key that is not text does not spoil the message: the call parses with no key, and the absent
  // payload reads as null.
  auto keyless = parse_fallback(R"({"cmd":"presence","callback":1,"error":2,"__invokeKey":5})");
  ASSERT_TRUE(keyless);
  EXPECT_FALSE(keyless->key);
  EXPECT_TRUE(keyless->payload.is_null());

  // The ids keep the range they have as headers: whole numbers from 0 to 4294967295, both
  // required.
  for (std::string bad : {"", "[]", R"({"callback":1,"error":2})", R"({"cmd":1,"callback":1,"error":2})",
                          R"({"cmd":"a","callback":-1,"error":2})", R"({"cmd":"a","callback":1.5,"error":2})",
                          R"({"cmd":"a","callback":4294967296,"error":2})", R"({"cmd":"a","callback":1})"})
    EXPECT_FALSE(parse_fallback(bad)) << bad;
}

// Of the two ids only one is called: the first with a result, the second with an error. Raw bytes
// are written as an array of numbers. In the last case the quote is escaped, while U+2028 may stay
// as it is because JSON strings allow it.
TEST(IpcRequest, RunCallbackScript) {
  EXPECT_EQ(run_callback_script(7, 8, Reply::ok()), "window.__LUMORA_BRIDGE__.runCallback(7, null)");
  EXPECT_EQ(run_callback_script(7, 8, Reply::error("Command x not allowed by ACL")),
            R"(window.__LUMORA_BRIDGE__.runCallback(8, "Command x not allowed by ACL"))");
  EXPECT_EQ(run_callback_script(7, 8, Reply::raw({1, 2})), "window.__LUMORA_BRIDGE__.runCallback(7, [1,2])");
  // Page text stays inside its string literal.
  EXPECT_EQ(run_callback_script(1, 2, Reply::error("\");alert(1);(\"\u2028")),
            "window.__LUMORA_BRIDGE__.runCallback(2, \"\\\");alert(1);(\\\"\u2028\")");
}

}  // namespace
}  // namespace lumora::bridge
