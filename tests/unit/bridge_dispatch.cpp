/*
 * Checks who answers a command and which commands are refused. run_command offers the command to
 * the app's handler, which either responds and returns Yes or returns No, leaving the bridge to
 * answer "not found". refusal looks the command up in the access table and returns an error reply,
 * or nothing when the call is allowed.
 */
#include "bridge/dispatch.h"

#include <gtest/gtest.h>

#include "app.h"

namespace lumora::bridge {
namespace {

// Built on first use and shared by later calls, so a handler set in one test stays until it is
// cleared.
App& app() {
  static char name[] = "lumora";
  static char* argv[] = {name, nullptr};
  static App a(build_shell_config(), 1, argv);
  return a;
}

Reply run(const std::string& cmd) {
  // The callback writes to this local by reference, so the answer must arrive before run returns.
  std::optional<Reply> got;
  run_command(app(), cmd, Payload{nlohmann::json::object()}, [&](Reply r) { got = std::move(r); });
  EXPECT_TRUE(got) << cmd;
  return got.value_or(Reply::error("(no answer)"));
}

TEST(BridgeDispatch, HandlerAnswersWhatItKnowsAndTheBridgeTheRest) {
  app().set_command_handler(nullptr);
  EXPECT_EQ(run("presence").value, "Command presence not found");

  app().set_command_handler([](App&, std::string_view cmd, const Payload&, Responder& respond) {
    if (cmd == "known") {
      respond(Reply::ok(42));
      return Handled::Yes;
    }
    if (cmd == "failing") {
      respond(Reply::error("login desconhecido"));
      return Handled::Yes;
    }
    return Handled::No;
  });
  Reply known = run("known");
  EXPECT_EQ(known.kind, Reply::Kind::Value);
  EXPECT_EQ(known.value, 42);
  Reply failing = run("failing");
  EXPECT_EQ(failing.kind, Reply::Kind::Error);
  EXPECT_EQ(failing.value, "login desconhecido");
  Reply unknown = run("plugin:x|y");
  EXPECT_EQ(unknown.kind, Reply::Kind::Error);
  EXPECT_EQ(unknown.value, "Command plugin:x|y not found");
  app().set_command_handler(nullptr);
}

TEST(BridgeDispatch, RefusalNamesTheCommandAsSent) {
  auto table = program_access_table("https://lumora.example");
  ASSERT_TRUE(table);
  EXPECT_FALSE(refusal(*table, "presence", "main", "main", CallOrigin::local()));
  // Names match exactly, and the reply repeats them unescaped, even the newline.
  for (std::string cmd : {"plugin:event|listen", "Presence", "presence\n", ""}) {
    auto r = refusal(*table, cmd, "main", "main", CallOrigin::local());
    ASSERT_TRUE(r) << cmd;
    EXPECT_EQ(r->kind, Reply::Kind::Error);
    EXPECT_EQ(r->value, "Command " + cmd + " not allowed by ACL");
  }
}

}  // namespace
}  // namespace lumora::bridge
