// The three page commands on a real application, and the login URL.
#include "bridge/commands_gtk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/app_gtk.h"
#include "bridge/commands.h"
#include "presence/presence.h"

namespace lumora {
namespace {

using json = nlohmann::json;
using bridge::Reply;

const std::string kOrigin = "http://127.0.0.1:47801";

// An application whose presence queue the test reads, and a private PATH
// whose fake launcher logs what it was asked to open.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("commands-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    old_path_ = getenv("PATH");
    setenv("PATH", dir_.c_str(), 1);
    ShellConfig config = build_shell_config();
    config.service_origin = kOrigin;
    app_ = std::make_unique<App>(std::move(config), 1, argv_);
    app_->set_presence(std::make_shared<Presence>(queue_));
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::remove_all(dir_);
  }
  void fake_launcher() {
    auto path = dir_ / "xdg-open";
    std::ofstream(path) << "#!/bin/sh\necho \"$*\" >> " << (dir_ / "log").string() << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::vector<PresenceRequest> queued() {
    std::vector<PresenceRequest> out;
    for (;;) {
      auto got = queue_->pop(std::chrono::seconds(0));
      auto* r = std::get_if<PresenceRequest>(&got);
      if (!r) return out;
      out.push_back(std::move(*r));
    }
  }
  // The answers, as "ok:<json>" or "error:<text>".
  std::vector<std::string> call(std::string_view cmd, bridge::Payload payload) {
    std::vector<std::string> answers;
    run_command(*app_, cmd, payload, [&](Reply r) {
      answers.push_back(r.kind == Reply::Kind::Error ? "error:" + r.value.get<std::string>() : "ok:" + r.value.dump());
    });
    return answers;
  }
  using Answers = std::vector<std::string>;

  std::filesystem::path dir_;
  std::string old_path_;
  char name_[7] = "lumora";
  char* argv_[2] = {name_, nullptr};
  std::shared_ptr<RequestQueue> queue_ = std::make_shared<RequestQueue>();
  std::unique_ptr<App> app_;
};

const json kTrack = json::parse(R"({"title":"T","artist":"A","duration":200,"position":1,"playing":true})");

TEST_F(Commands, PresenceQueuesShowRequest) {
  EXPECT_EQ(call("presence", json{{"playing", kTrack}}), Answers{"ok:null"});
  EXPECT_EQ(queued(), std::vector{PresenceRequest::show({"T", "A", std::nullopt, 200, 1, true})});
}

TEST_F(Commands, ClearPresenceIgnoresArguments) {
  EXPECT_EQ(call("clear_presence", json{{"playing", 5}, {"x", "y"}}), Answers{"ok:null"});
  EXPECT_EQ(queued(), std::vector{PresenceRequest::clear()});
}

// With a press of the user's, the login page opens through the launchers
// (tests/e2e/test_presence.py, on a real window); without one, nothing does.
TEST_F(Commands, OpenLoginWithoutAPressOpensNothing) {
  fake_launcher();
  EXPECT_EQ(call("open_login", json{{"provider", "google"}, {"nonce", std::string(20, 'n')}}),
            Answers{"error:" + std::string(kLoginNeedsActivation)});
  // Refused before any launcher started: nothing can write the log later.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "log"));
  EXPECT_TRUE(queued().empty());
  // print_page likewise: no press, no dialog.
  EXPECT_EQ(call("print_page", json::object()), Answers{"error:" + std::string(kPrintNeedsActivation)});
}

TEST_F(Commands, RejectionsQueueAndOpenNothing) {
  fake_launcher();
  const struct {
    const char* cmd;
    bridge::Payload payload;
    std::string answer;
  } cases[] = {
      {"presence", json::object(), "error:command presence missing required key playing"},
      {"presence",
       json{{"playing", json::parse(R"({"title":"T","artist":"A","duration":"200","position":1,"playing":true})")}},
       R"(error:invalid args `playing` for command `presence`: invalid type: string "200", expected f64)"},
      {"presence", json{{"playing", json::parse(R"({"artist":"A","duration":1,"position":1,"playing":true})")}},
       "error:invalid args `playing` for command `presence`: missing field `title`"},
      {"presence", json{{"playing", json::parse(R"(["T","A",null,10,0])")}},
       "error:invalid args `playing` for command `presence`: invalid length 5, expected struct Playing with 6 "
       "elements"},
      {"presence", json{{"playing", nullptr}},
       "error:invalid args `playing` for command `presence`: invalid type: null, expected struct Playing"},
      {"presence", json::array({kTrack}), "error:command presence missing required key playing"},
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
      {"open_login", bridge::Bytes{},
       "error:command open_login expected a value for key provider but the IPC call used a bytes payload"},
      // Names are exact and case-sensitive.
      {"Presence", json{{"playing", kTrack}}, "error:Command Presence not found"},
      {"presence ", json{{"playing", kTrack}}, "error:Command presence  not found"},
      {"OPEN_LOGIN", json{{"provider", "google"}}, "error:Command OPEN_LOGIN not found"},
      {"clear-presence", json::object(), "error:Command clear-presence not found"},
      {"", json::object(), "error:Command  not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(call(c.cmd, c.payload), Answers{c.answer});
    EXPECT_TRUE(queued().empty());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "log"));
}

}  // namespace
}  // namespace lumora
