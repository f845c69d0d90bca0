// The one call pipeline: how each transport's call is answered.
#include "bridge/call_verdict.h"

#include <gtest/gtest.h>

namespace lumora::bridge {
namespace {

const std::string kKey = "abcdefghij0123456789";
const Labels kMainLabels{"main", "main"};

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

Headers headers(std::string origin, std::string key = kKey, std::string type = "application/json") {
  return {{"Origin", std::move(origin)},
          {"Lumora-Callback", "12"},
          {"Lumora-Error", "4294967295"},
          {"Lumora-Invoke-Key", std::move(key)},
          {"Content-Type", std::move(type)}};
}

TEST(CallVerdict, Scheme) {
  const std::string kService = "https://lumora.example";
  const Headers no_callback{{"Origin", kService},
                            {"Lumora-Error", "1"},
                            {"Lumora-Invoke-Key", "stale"},
                            {"Content-Type", "application/json"}};
  const struct {
    const char* name;
    std::string method, uri;
    Headers headers;
    std::optional<Labels> view;
    std::string verdict;
  } cases[] = {
      {"preflight", "OPTIONS", "ipc://localhost/presence", {}, kMainLabels, "200  "},
      {"other method", "GET", "ipc://localhost/presence", headers(kService), kMainLabels,
       "405 text/plain only POST and OPTIONS are allowed"},
      {"header fault before the key", "POST", "ipc://localhost/presence", no_callback, kMainLabels,
       "500 text/plain missing Lumora-Callback header"},
      {"bad command URI", "POST", "ipc://localhost/%zz", headers(kService), kMainLabels,
       "500 text/plain invalid IPC request URL"},
      {"unknown content type", "POST", "ipc://localhost/presence", headers(kService, kKey, "text/plain"), kMainLabels,
       "500 text/plain content type text/plain is not implemented"},
      {"wrong key", "POST", "ipc://localhost/presence", headers(kService, "Zx(3kVw8P!m.0aQ2r+Tb"), kMainLabels,
       "wrong key: presence"},
      // A document without a grant holds no key: refused, as its origin would be.
      {"no key, origin not granted", "POST", "ipc://localhost/presence", headers("http://localhost:1420", ""),
       kMainLabels, "refused 12/4294967295: Command presence not allowed by ACL"},
      // The service's own origin without the key is no page of ours.
      {"no key, service origin", "POST", "ipc://localhost/open_login", headers(kService, ""), kMainLabels,
       "refused 12/4294967295: Command open_login not allowed by ACL"},
      {"no key, no web view", "POST", "ipc://localhost/presence", headers(kService, ""), std::nullopt,
       "refused 12/4294967295: failed to acquire webview reference"},
      {"key before web view", "POST", "ipc://localhost/presence", headers(kService, "stale"), std::nullopt,
       "wrong key: presence"},
      {"no web view", "POST", "ipc://localhost/presence", headers(kService), std::nullopt,
       "refused 12/4294967295: failed to acquire webview reference"},
      {"origin not granted", "POST", "ipc://localhost/presence", headers("https://evil.example"), kMainLabels,
       "refused 12/4294967295: Command presence not allowed by ACL"},
      {"command not granted", "POST", "ipc://localhost/plugin%3Aevent%7Clisten", headers(kService), kMainLabels,
       "refused 12/4294967295: Command plugin:event|listen not allowed by ACL"},
      {"window not granted", "POST", "ipc://localhost/presence", headers(kService), Labels{"other", "main"},
       "refused 12/4294967295: Command presence not allowed by ACL"},
      {"service origin", "POST", "ipc://localhost/presence", headers(kService), kMainLabels,
       "run presence 12/4294967295 json null"},
      {"local origin, bytes", "POST", "ipc://localhost/clear_presence",
       headers("lumora-app://localhost", kKey, "application/octet-stream"), kMainLabels,
       "run clear_presence 12/4294967295 octets null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(decide_call(SchemeCall{c.method, c.uri, c.headers}, c.view, kKey, table())), c.verdict);
  }
}

TEST(CallVerdict, Message) {
  // The key and the origin travel together: our script writes both.
  auto message = [](std::string fields) {
    return R"({"cmd":"presence","callback":5,"error":6,"payload":{"a":[1]})" + fields + "}";
  };
  auto from = [&](std::string origin) {
    return message(R"(,"__invokeKey":")" + kKey + R"(","__origin":")" + origin + "\"");
  };
  const std::string good = from("https://lumora.example");
  const struct {
    const char* name;
    std::optional<std::string> text;
    std::optional<Labels> view;
    std::string verdict;
  } cases[] = {
      {"not a string", std::nullopt, kMainLabels, "drop"},
      {"not JSON", "presence", kMainLabels, "drop"},
      {"no ids", R"({"cmd":"presence","__invokeKey":")" + kKey + "\"}", kMainLabels, "drop"},
      {"wrong key", message(R"(,"__invokeKey":"stale","__origin":"https://lumora.example")"), kMainLabels,
       "wrong key: presence"},
      {"wrong key before web view", message(R"(,"__invokeKey":"stale")"), std::nullopt, "wrong key: presence"},
      // A document of an origin without a grant holds no key: whatever
      // origin it names, and whatever the window shows, it is refused.
      {"no key", message(""), kMainLabels, "refused 5/6: Command presence not allowed by ACL"},
      {"no key, names the service", message(R"(,"__origin":"https://lumora.example")"), kMainLabels,
       "refused 5/6: Command presence not allowed by ACL"},
      {"key not a string", message(R"(,"__invokeKey":1,"__origin":"https://lumora.example")"), kMainLabels,
       "refused 5/6: Command presence not allowed by ACL"},
      {"no key, no web view", message(""), std::nullopt, "drop"},
      {"no web view", good, std::nullopt, "drop"},
      {"origin not granted", from("https://evil.example"), kMainLabels,
       "refused 5/6: Command presence not allowed by ACL"},
      {"service host, other port", from("https://lumora.example:8443"), kMainLabels,
       "refused 5/6: Command presence not allowed by ACL"},
      {"opaque origin", from("null"), kMainLabels, "refused 5/6: Command presence not allowed by ACL"},
      {"no origin", message(R"(,"__invokeKey":")" + kKey + "\""), kMainLabels,
       "refused 5/6: Command presence not allowed by ACL"},
      {"label not granted", good, Labels{"", "other"}, "refused 5/6: Command presence not allowed by ACL"},
      {"empty command",
       R"({"cmd":"","callback":5,"error":6,"__invokeKey":")" + kKey + R"(","__origin":"https://lumora.example"})",
       kMainLabels, "refused 5/6: Command  not allowed by ACL"},
      {"service page", good, kMainLabels, R"(run presence 5/6 json {"a":[1]})"},
      {"local page", from("lumora-app://localhost"), kMainLabels, R"(run presence 5/6 json {"a":[1]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string_view> text;
    if (c.text) text = *c.text;
    EXPECT_EQ(describe(decide_call(MessageCall{text}, c.view, kKey, table())), c.verdict);
  }
}

}  // namespace
}  // namespace lumora::bridge
