// The three page commands over recorded services, and the login URL.
#include <gtest/gtest.h>

#include "commands.h"

namespace lumora {
namespace {

using json = nlohmann::json;
using bridge::Reply;

const std::string ORIGIN = "http://127.0.0.1:47801";

// A nonce that does not qualify is left out without an error, so the login still opens with the
// plain URL.
TEST(LoginUrl, NonceIsAppendedOnlyWhenSafe) {
  const std::string base = ORIGIN + "/auth/google?desktop=1";
  // The lengths sit on both sides of the limits: 20 and 64 characters are accepted, 19 and 65 are
  // not. The 64 are made of 62 letters plus the two permitted signs, - and _.
  const std::string n20(20, 'a'), n64 = std::string(62, 'Z') + "-_", n19(19, 'a'), n65(65, '0');
  const struct {
    std::optional<std::string> nonce;
    std::string url;
  } cases[] = {
      {std::nullopt, base},
      {n20, base + "&n=" + n20},
      {n64, base + "&n=" + n64},
      {"Az09-_Az09-_Az09-_Az09-_", base + "&n=Az09-_Az09-_Az09-_Az09-_"},
      {n19, base},
      {n65, base},
      {"", base},
      {std::string(31, 'a') + ".", base},
      {std::string(31, 'a') + "+", base},
      {std::string(31, 'a') + "=", base},
      {std::string(31, 'a') + "&", base},
      {std::string(30, 'a') + "é", base},  // 32 bytes, one of them not ASCII
  };
  // The rows with a bad character are 32 bytes long, well within the limits, so only that
  // character can be the reason the nonce is dropped.
  for (const auto& c : cases) {
    auto url = login_url(ORIGIN, "google", c.nonce);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(*url, c.url) << c.nonce.value_or("(none)");
  }
}

// The provider is compared exactly: another case or a trailing blank makes it unknown.
TEST(LoginUrl, OnlyGoogle) {
  for (const char* provider : {"Google", "GOOGLE", "google ", "", "github"}) {
    auto url = login_url(ORIGIN, provider, std::nullopt);
    ASSERT_FALSE(url.ok()) << provider;
    EXPECT_EQ(url.error(), "login desconhecido");
  }
}

// Records what the commands did and how they answered.
struct Recorder {
  std::vector<PresenceRequest> queued;
  std::vector<std::string> opened;
  // When set, open_url fails with this text; when empty, it succeeds.
  std::optional<std::string> open_error;
  std::vector<Reply> replies;

  // The callbacks hold this Recorder's address, so it must stay in place for as long as the
  // services are used.
  CommandServices services() {
    return {
        .enqueue = [this](PresenceRequest r) { queued.push_back(std::move(r)); },
        .open_url = [this](std::string_view url) -> Result<void> {
          // Recorded before the failure is returned, so a test can see which URL was tried.
          opened.emplace_back(url);
          if (open_error) return Error{*open_error};
          return {};
        },
        .service_origin = ORIGIN,
    };
  }
  bridge::Handled call(std::string_view cmd, bridge::Payload payload) {
    bridge::Responder respond = [this](Reply r) { replies.push_back(std::move(r)); };
    return dispatch_command(services(), cmd, payload, respond);
  }
  // The one answer, as "ok:<json>" or "error:<text>".
  std::string answer() const {
    // A command must answer exactly once. No answer or a second one gives a text such as "answered
    // 0 times", which matches no expected answer.
    if (replies.size() != 1) return "answered " + std::to_string(replies.size()) + " times";
    const Reply& r = replies[0];
    if (r.kind == Reply::Kind::Error) return "error:" + r.value.get<std::string>();
    return "ok:" + r.value.dump();
  }
};

// Holds five of the six fields; the one left out is optional and arrives as nullopt in the queued
// request.
const json TRACK = json::parse(R"({"title":"T","artist":"A","duration":200,"position":1,"playing":true})");

TEST(Commands, PresenceQueuesShowRequest) {
  Recorder r;
  EXPECT_EQ(r.call("presence", json{{"playing", TRACK}}), bridge::Handled::Yes);
  EXPECT_EQ(r.answer(), "ok:null");
  ASSERT_EQ(r.queued.size(), 1u);
  EXPECT_EQ(r.queued[0], PresenceRequest::show({"T", "A", std::nullopt, 200, 1, true}));
}

// The playing value 5 would be refused by the presence command, so success here shows that the
// arguments are not read.
TEST(Commands, ClearPresenceIgnoresArguments) {
  Recorder r;
  EXPECT_EQ(r.call("clear_presence", json{{"playing", 5}, {"x", "y"}}), bridge::Handled::Yes);
  EXPECT_EQ(r.answer(), "ok:null");
  ASSERT_EQ(r.queued.size(), 1u);
  EXPECT_EQ(r.queued[0], PresenceRequest::clear());
}

TEST(Commands, OpenLoginOpensTheLoginPage) {
  Recorder r;
  EXPECT_EQ(r.call("open_login", json{{"provider", "google"}, {"nonce", std::string(20, 'n')}}), bridge::Handled::Yes);
  EXPECT_EQ(r.answer(), "ok:null");
  EXPECT_EQ(r.opened, std::vector<std::string>{ORIGIN + "/auth/google?desktop=1&n=" + std::string(20, 'n')});
}

TEST(Commands, OpenerErrorReachesThePage) {
  Recorder r;
  r.open_error = "no program could open the URL";
  // A null nonce counts as none, so the URL carries no n parameter.
  r.call("open_login", json{{"provider", "google"}, {"nonce", nullptr}});
  EXPECT_EQ(r.answer(), "error:no program could open the URL");
  EXPECT_EQ(r.opened, std::vector<std::string>{ORIGIN + "/auth/google?desktop=1"});
}

// The rows also fix the order of checks. With both arguments of the wrong type the provider is
// reported, but an unknown provider with a numeric nonce reports the nonce: both types are read
// before the provider's name is judged. A track may also come as an array, which then needs all
// six elements, so five are refused. Text is not converted, so "200" is no duration.
TEST(Commands, RejectionsQueueAndOpenNothing) {
  const struct {
    const char* cmd;
    bridge::Payload payload;
    std::string answer;
  } cases[] = {
      {"presence", json::object(), "error:command presence missing required key playing"},
      {"presence", json{{"playing", json::parse(R"({"title":"T","artist":"A","duration":"200","position":1,"playing":true})")}},
       R"(error:invalid args `playing` for command `presence`: invalid type: string "200", expected f64)"},
      {"presence", json{{"playing", json::parse(R"({"artist":"A","duration":1,"position":1,"playing":true})")}},
       "error:invalid args `playing` for command `presence`: missing field `title`"},
      {"presence", json{{"playing", json::parse(R"(["T","A",null,10,0])")}},
       "error:invalid args `playing` for command `presence`: invalid length 5, expected struct Playing with 6 elements"},
      {"presence", json{{"playing", nullptr}}, "error:invalid args `playing` for command `presence`: invalid type: null, expected struct Playing"},
      {"presence", bridge::Bytes{1, 2},
       "error:command presence expected a value for key playing but the IPC call used a bytes payload"},
      {"open_login", json::object(), "error:command open_login missing required key provider"},
      {"open_login", json{{"provider", "Google"}}, "error:login desconhecido"},
      {"open_login", json{{"provider", "github"}, {"nonce", 123}},
       "error:invalid args `nonce` for command `open_login`: invalid type: integer `123`, expected a string"},
      {"open_login", json{{"provider", 5}, {"nonce", 5}},
       "error:invalid args `provider` for command `open_login`: invalid type: integer `5`, expected a string"},
      {"open_login", json{{"provider", nullptr}},
       "error:invalid args `provider` for command `open_login`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    // A fresh Recorder for each row, since answer() accepts only a single reply.
    Recorder r;
    // Yes even for a refusal: the command is known, and the error is its answer. With No the
    // bridge would reply that the command was not found.
    EXPECT_EQ(r.call(c.cmd, c.payload), bridge::Handled::Yes);
    EXPECT_EQ(r.answer(), c.answer);
    EXPECT_TRUE(r.queued.empty()) << c.answer;
    EXPECT_TRUE(r.opened.empty()) << c.answer;
  }
}

TEST(Commands, OtherNamesAreNotOurs) {
  for (const char* name : {"Presence", "presence ", "presences", "open_login2", "OPEN_LOGIN", "clear-presence", ""}) {
    Recorder r;
    // The payload has the arguments of both presence and open_login, so only the name can cause
    // the No.
    EXPECT_EQ(r.call(name, json{{"playing", TRACK}, {"provider", "google"}}), bridge::Handled::No) << name;
    // A command that is not ours must leave the responder unused, because the bridge answers it
    // after a No.
    EXPECT_TRUE(r.replies.empty());
    EXPECT_TRUE(r.queued.empty());
    EXPECT_TRUE(r.opened.empty());
  }
}

}  // namespace
}  // namespace lumora
