// The one call pipeline: how each transport's call is answered.
#include "bridge/call_verdict.h"

#include <gtest/gtest.h>

namespace lumora::bridge {
namespace {

const std::string KEY = "abcdefghij0123456789";
const Labels MAIN{"main", "main"};

const AccessTable& table() {
  static const AccessTable t = *program_access_table("https://lumora.example");
  return t;
}

// A verdict as one line: kind, then what the transport delivers.
std::string describe(const CallVerdict& v) {
  switch (v.kind) {
    case CallVerdict::Kind::Drop: return "drop";
    case CallVerdict::Kind::WrongKey: return "wrong key: " + v.cmd;
    case CallVerdict::Kind::Malformed:
      return std::to_string(v.response.status) + " " + std::string(v.response.content_type()) + " " + v.response.body;
    case CallVerdict::Kind::Refused:
      return "refused " + std::to_string(v.callback) + "/" + std::to_string(v.error) + ": " +
             v.reply.value.get<std::string>();
    case CallVerdict::Kind::Run: {
      const auto* json = std::get_if<nlohmann::json>(&v.payload);
      std::string args = json ? json->dump() : "bytes";
      return "run " + v.cmd + " " + std::to_string(v.callback) + "/" + std::to_string(v.error) + " " +
             (v.body == BodyKind::Json ? "json" : "octets") + " " + args;
    }
  }
  return "?";
}

Headers headers(std::string origin, std::string key = KEY, std::string type = "application/json") {
  return {{"Origin", std::move(origin)},
          {"Lumora-Callback", "12"},
          {"Lumora-Error", "4294967295"},
          {"Lumora-Invoke-Key", std::move(key)},
          {"Content-Type", std::move(type)}};
}

TEST(CallVerdict, Scheme) {
  const std::string SERVICE = "https://lumora.example";
  const Headers no_callback{
      {"Origin", SERVICE}, {"Lumora-Error", "1"}, {"Lumora-Invoke-Key", "stale"}, {"Content-Type", "application/json"}};
  const struct {
    const char* name;
    std::string method, uri;
    Headers headers;
    std::optional<Labels> view;
    std::string verdict;
  } cases[] = {
      {"preflight", "OPTIONS", "ipc://localhost/presence", {}, MAIN, "200  "},
      {"other method", "GET", "ipc://localhost/presence", headers(SERVICE), MAIN,
       "405 text/plain only POST and OPTIONS are allowed"},
      {"header fault before the key", "POST", "ipc://localhost/presence", no_callback, MAIN,
       "500 text/plain missing Lumora-Callback header"},
      {"bad command URI", "POST", "ipc://localhost/%zz", headers(SERVICE), MAIN,
       "500 text/plain invalid IPC request URL"},
      {"unknown content type", "POST", "ipc://localhost/presence", headers(SERVICE, KEY, "text/plain"), MAIN,
       "500 text/plain content type text/plain is not implemented"},
      {"wrong key", "POST", "ipc://localhost/presence", headers(SERVICE, "Zx(3kVw8P!m.0aQ2r+Tb"), MAIN,
       "wrong key: presence"},
      {"empty key", "POST", "ipc://localhost/open_login", headers(SERVICE, ""), MAIN, "wrong key: open_login"},
      {"key before web view", "POST", "ipc://localhost/presence", headers(SERVICE, "stale"), std::nullopt,
       "wrong key: presence"},
      {"no web view", "POST", "ipc://localhost/presence", headers(SERVICE), std::nullopt,
       "refused 12/4294967295: failed to acquire webview reference"},
      {"origin not granted", "POST", "ipc://localhost/presence", headers("https://evil.example"), MAIN,
       "refused 12/4294967295: Command presence not allowed by ACL"},
      {"command not granted", "POST", "ipc://localhost/plugin%3Aevent%7Clisten", headers(SERVICE), MAIN,
       "refused 12/4294967295: Command plugin:event|listen not allowed by ACL"},
      {"window not granted", "POST", "ipc://localhost/presence", headers(SERVICE), Labels{"other", "main"},
       "refused 12/4294967295: Command presence not allowed by ACL"},
      {"service origin", "POST", "ipc://localhost/presence", headers(SERVICE), MAIN,
       "run presence 12/4294967295 json null"},
      {"local origin, bytes", "POST", "ipc://localhost/clear_presence",
       headers("lumora-app://localhost", KEY, "application/octet-stream"), MAIN,
       "run clear_presence 12/4294967295 octets null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(decide_call(SchemeCall{c.method, c.uri, c.headers}, c.view, KEY, table())), c.verdict);
  }
}

TEST(CallVerdict, Message) {
  auto message = [](std::string key_field) {
    return R"({"cmd":"presence","callback":5,"error":6,"payload":{"a":[1]})" + key_field + "}";
  };
  const std::string good = message(R"(,"__invokeKey":")" + KEY + "\"");
  const struct {
    const char* name;
    std::optional<std::string> text;
    std::string page;
    std::optional<Labels> view;
    std::string verdict;
  } cases[] = {
      {"not a string", std::nullopt, "https://lumora.example/", MAIN, "drop"},
      {"not JSON", "presence", "https://lumora.example/", MAIN, "drop"},
      {"no ids", R"({"cmd":"presence","__invokeKey":")" + KEY + "\"}", "https://lumora.example/", MAIN, "drop"},
      {"wrong key", message(R"(,"__invokeKey":"stale")"), "https://lumora.example/", MAIN, "wrong key: presence"},
      {"no key", message(""), "https://lumora.example/", MAIN, "wrong key: presence"},
      {"key not a string", message(R"(,"__invokeKey":1)"), "https://lumora.example/", MAIN, "wrong key: presence"},
      {"key before web view", message(R"(,"__invokeKey":"stale")"), "", std::nullopt, "wrong key: presence"},
      {"no web view", good, "", std::nullopt, "drop"},
      {"page not granted", good, "https://evil.example/a", MAIN, "refused 5/6: Command presence not allowed by ACL"},
      {"opaque origin", good, "data:text/html,x", MAIN, "refused 5/6: Command presence not allowed by ACL"},
      {"no page address", good, "", MAIN, "refused 5/6: Command presence not allowed by ACL"},
      {"label not granted", good, "https://lumora.example/", Labels{"", "other"},
       "refused 5/6: Command presence not allowed by ACL"},
      {"empty command", R"({"cmd":"","callback":5,"error":6,"__invokeKey":")" + KEY + "\"}", "https://lumora.example/",
       MAIN, "refused 5/6: Command  not allowed by ACL"},
      {"service page", good, "https://lumora.example/player?x=1#y", MAIN, R"(run presence 5/6 json {"a":[1]})"},
      {"local page", good, "lumora-app://localhost/index.html", MAIN, R"(run presence 5/6 json {"a":[1]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string_view> text;
    if (c.text) text = *c.text;
    EXPECT_EQ(describe(decide_call(MessageCall{text, c.page}, c.view, KEY, table())), c.verdict);
  }
}

}  // namespace
}  // namespace lumora::bridge
