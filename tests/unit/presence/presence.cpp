// The presence worker against a fake Discord client on a real socket.
#include "presence/presence.h"

#include <gtest/gtest.h>

#include <future>
#include <list>

#include "fake_discord.h"

namespace lumora {
namespace {

using namespace std::chrono_literals;

class EventLog {
 public:
  void add(WorkerEvent e) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
    }
    changed_.notify_all();
  }
  bool wait_count(WorkerEvent e, size_t n, std::chrono::seconds bound = 20s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return count_locked(e) >= n; });
  }
  size_t count(WorkerEvent e) {
    std::lock_guard lock(mutex_);
    return count_locked(e);
  }
  std::vector<WorkerEvent> all() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  size_t count_locked(WorkerEvent e) const { return std::count(events_.begin(), events_.end(), e); }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<WorkerEvent> events_;
};

// A worker on its own thread, with a short or long idle wait and a fixed
// wall clock; the fake client is started when the test wants Discord up.
struct Harness {
  explicit Harness(std::chrono::milliseconds idle) {
    WorkerOptions o;
    o.client_id = "1234567890123456789";
    o.service_origin = "http://127.0.0.1:47801";
    o.idle = idle;
    o.io_bound = 1s;  // a silent client costs a test this much, a healthy one answers in microseconds
    o.wall_clock = [] { return std::chrono::system_clock::time_point(1'700'000'000s); };
    std::string base = dir.path();
    o.socket_base = [base] { return base; };
    o.observe = [this](WorkerEvent e) { events.add(e); };
    options = std::move(o);
  }
  void start() {
    auto q = queue;
    auto o = options;
    finished = std::async(std::launch::async, [q, o] { run_presence_worker(q, o); });
  }
  ~Harness() {
    presence.reset();
    if (finished.valid()) finished.wait();
  }
  fake::Server& discord_up(const std::string& name = "discord-ipc-0") { return servers.emplace_back(dir.path(), name); }
  void show(const std::string& title) {
    presence->enqueue(PresenceRequest::show({title, "Band", std::nullopt, 200, 0, true}));
  }

  fake::TempDir dir;
  std::list<fake::Server> servers;
  EventLog events;
  WorkerOptions options;
  std::shared_ptr<RequestQueue> queue = std::make_shared<RequestQueue>();
  std::shared_ptr<Presence> presence = std::make_shared<Presence>(queue);
  std::future<void> finished;
};

// SET_ACTIVITY details of one connection, in order (null for a clear).
std::vector<std::string> sent(const fake::Conn& c) {
  std::vector<std::string> out;
  for (auto& f : c.frames) {
    if (f.opcode != 1) continue;
    auto activity = nlohmann::json::parse(f.payload)["args"]["activity"];
    out.push_back(activity.is_null() ? "null" : activity["details"].get<std::string>());
  }
  return out;
}

bool sent_count(const std::vector<fake::Conn>& conns, size_t n) { return fake::Server::activity_frames(conns) >= n; }

TEST(Worker, NothingHappensBeforeTheFirstRequest) {
  Harness h(10ms);
  auto& discord = h.discord_up();
  h.start();
  ASSERT_TRUE(h.events.wait_count(WorkerEvent::IdleTimeout, 3));
  EXPECT_TRUE(discord.connections().empty());
  EXPECT_EQ(h.events.count(WorkerEvent::ConnectFailed), 0u);
}

TEST(Worker, FirstRequestConnectsAndLaterOnesShareTheConnection) {
  Harness h(20s);
  auto& discord = h.discord_up();
  h.start();
  h.show("first");
  ASSERT_TRUE(discord.wait([](auto& c) { return sent_count(c, 1); }));
  h.show("second");
  ASSERT_TRUE(discord.wait([](auto& c) { return sent_count(c, 2); }));
  h.presence->enqueue(PresenceRequest::clear());
  ASSERT_TRUE(discord.wait([](auto& c) { return sent_count(c, 3); }));
  auto conns = discord.connections();
  ASSERT_EQ(conns.size(), 1u);
  EXPECT_EQ(conns[0].frames[0].opcode, 0u);
  EXPECT_EQ(sent(conns[0]), (std::vector<std::string>{"first", "second", "null"}));
  auto activity = nlohmann::json::parse(conns[0].frames[1].payload)["args"]["activity"];
  EXPECT_EQ(activity["timestamps"], (nlohmann::json{{"end", 1'700'000'200}, {"start", 1'700'000'000}}));
  EXPECT_EQ(activity["buttons"][0]["url"], "http://127.0.0.1:47801");
}

TEST(Worker, ConnectedWorkerSendsEachRequestOnce) {
  Harness h(10ms);
  auto& discord = h.discord_up();
  h.start();
  h.show("once");
  ASSERT_TRUE(discord.wait([](auto& c) { return sent_count(c, 1); }));
  size_t timeouts = h.events.count(WorkerEvent::IdleTimeout);
  ASSERT_TRUE(h.events.wait_count(WorkerEvent::IdleTimeout, timeouts + 3));
  EXPECT_EQ(fake::Server::activity_frames(discord.connections()), 1u);
}

// The fallback when no folder watch is to be had.
TEST(Worker, RemembersRequestUntilDiscordAppears) {
  Harness h(50ms);
  h.options.watch_socket_folders = false;
  h.start();
  h.show("waiting");
  ASSERT_TRUE(h.events.wait_count(WorkerEvent::ConnectFailed, 1));
  auto& discord = h.discord_up();
  // No new request: only the idle retry can bring it over.
  ASSERT_TRUE(discord.wait([](auto& c) { return sent_count(c, 1); }));
  EXPECT_EQ(sent(discord.connections().at(0)), std::vector<std::string>{"waiting"});
  auto events = h.events.all();
  auto connected = std::find(events.begin(), events.end(), WorkerEvent::Connected);
  EXPECT_NE(std::find(events.begin(), connected, WorkerEvent::IdleTimeout), connected);
}

TEST(Worker, ClearWhileNeverConnectedConnectsFirst) {
  Harness h(20s);
  auto& discord = h.discord_up();
  h.start();
  h.presence->enqueue(PresenceRequest::clear());
  ASSERT_TRUE(discord.wait([](auto& c) { return sent_count(c, 1); }));
  EXPECT_EQ(sent(discord.connections().at(0)), std::vector<std::string>{"null"});
}

TEST(Worker, FailedWriteReconnectsAndResends) {
  Harness h(50ms);
  auto& discord = h.discord_up();
  discord.replies({fake::Reply::CloseAfterHandshake});
  h.start();
  h.show("again");
  ASSERT_TRUE(discord.wait([](auto& c) { return sent_count(c, 1); }));
  auto conns = discord.connections();
  ASSERT_EQ(conns.size(), 2u);
  EXPECT_TRUE(sent(conns[0]).empty());
  EXPECT_EQ(sent(conns[1]), std::vector<std::string>{"again"});
  EXPECT_EQ(h.events.count(WorkerEvent::SendFailed), 1u);
}

TEST(Worker, NewerRequestReplacesTheRemembered) {
  Harness h(20s);  // no idle retry within the test
  h.start();
  h.show("old");
  ASSERT_TRUE(h.events.wait_count(WorkerEvent::ConnectFailed, 1));
  auto& discord = h.discord_up();
  h.show("new");
  // The socket watch may send the remembered "old" the moment Discord is up,
  // before "new" arrives: what counts is that the newest ends the sequence.
  ASSERT_TRUE(discord.wait([](auto& conns) {
    if (conns.empty()) return false;
    const auto s = sent(conns[0]);
    return !s.empty() && s.back() == "new";
  }));
  const auto s = sent(discord.connections().at(0));
  EXPECT_TRUE((s == std::vector<std::string>{"new"} || s == std::vector<std::string>{"old", "new"}));
}

TEST(Worker, BadHandshakeIsRetriedOnAFreshSocket) {
  for (auto reply : {fake::Reply::EmptyPayload, fake::Reply::NotJson, fake::Reply::HugeLength, fake::Reply::CutShort,
                     fake::Reply::CloseOnAccept}) {
    SCOPED_TRACE(static_cast<int>(reply));
    Harness h(50ms);
    auto& discord = h.discord_up();
    discord.replies({reply});
    h.start();
    h.show("retry");
    ASSERT_TRUE(discord.wait([](auto& c) { return sent_count(c, 1); }));
    auto conns = discord.connections();
    ASSERT_EQ(conns.size(), 2u);
    EXPECT_TRUE(conns[0].ended);  // the failed socket was closed, not kept
    EXPECT_EQ(sent(conns[1]), std::vector<std::string>{"retry"});
  }
}

// A Discord that is there but frozen must not hold the worker, nor hide a
// working one behind it.
TEST(Worker, FrozenClientAtTheFirstSocketDoesNotHideTheNext) {
  Harness h(20s);  // no idle retry within the test: the first request must get through
  auto& frozen = h.discord_up("discord-ipc-0");
  frozen.replies({fake::Reply::Silent});
  auto& healthy = h.discord_up("discord-ipc-1");
  h.start();
  h.show("through");
  ASSERT_TRUE(healthy.wait([](auto& c) { return sent_count(c, 1); }));
  EXPECT_EQ(sent(healthy.connections().at(0)), std::vector<std::string>{"through"});
  EXPECT_EQ(h.events.count(WorkerEvent::ConnectFailed), 0u);
  // The frozen one was let go, not kept waiting.
  ASSERT_TRUE(frozen.wait([](auto& c) { return c.size() == 1 && c[0].peer_closed; }));
}

// Each case: the first connection misbehaves after the handshake; the
// remembered request reaches the client on a fresh connection after the
// idle wait, without a new request.
TEST(Worker, CommandWithoutItsReplyIsSentAgainOnAFreshConnection) {
  const struct {
    const char* name;
    fake::Reply reply;
  } cases[] = {
      {"client closes right after READY, before replying", fake::Reply::CloseBeforeReply},
      {"client stops reading", fake::Reply::StopReading},
      {"client reads but never replies", fake::Reply::IgnoreCommands},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(50ms);
    auto& discord = h.discord_up();
    discord.replies({c.reply});
    h.start();
    h.show("again");
    ASSERT_TRUE(discord.wait([](auto& conns) { return conns.size() == 2 && sent(conns[1]).size() == 1; }));
    EXPECT_EQ(sent(discord.connections()[1]), std::vector<std::string>{"again"});
    EXPECT_EQ(h.events.count(WorkerEvent::SendFailed), 1u);
  }
}

TEST(Worker, ClientRestartWhileIdleGetsTheActivityAgainWithoutANewRequest) {
  Harness h(20s);  // no idle retry within the test: the folder watch must bring it back
  h.discord_up();
  h.start();
  h.show("still playing");
  ASSERT_TRUE(h.servers.back().wait([](auto& c) { return sent_count(c, 1); }));
  h.servers.clear();  // the client quits: its sockets close
  ASSERT_TRUE(h.events.wait_count(WorkerEvent::ConnectionLost, 1));
  auto& restarted = h.discord_up();
  ASSERT_TRUE(restarted.wait([](auto& c) { return sent_count(c, 1); }));
  EXPECT_EQ(sent(restarted.connections().at(0)), std::vector<std::string>{"still playing"});
  EXPECT_EQ(h.events.count(WorkerEvent::SendFailed), 0u);
  EXPECT_EQ(h.events.count(WorkerEvent::IdleTimeout), 0u);
}

// Discord starts after the program, in the runtime folder or in a sandboxed
// client's folder that does not exist yet: the folder watch, not the idle
// retry, connects and sends the remembered track.
TEST(Worker, ASocketAppearingIsNoticedAtOnce) {
  for (const char* where :
       {"discord-ipc-0", "app/com.discordapp.Discord/discord-ipc-3", "snap.discord/discord-ipc-1"}) {
    SCOPED_TRACE(where);
    Harness h(20s);
    h.start();
    h.show("late");
    ASSERT_TRUE(h.events.wait_count(WorkerEvent::ConnectFailed, 1));
    auto& discord = h.discord_up(where);
    // Far below the 20 s idle retry; the events below say who connected.
    ASSERT_TRUE(discord.wait([](auto& c) { return sent_count(c, 1); }, 10s));
    EXPECT_EQ(sent(discord.connections().at(0)), std::vector<std::string>{"late"});
    EXPECT_GE(h.events.count(WorkerEvent::SocketAppeared), 1u);
    EXPECT_EQ(h.events.count(WorkerEvent::IdleTimeout), 0u);
  }
}

TEST(Worker, UnaskedFramesWhileIdleAreReadAndDropped) {
  Harness h(20ms);
  auto& discord = h.discord_up();
  h.start();
  h.show("one");
  ASSERT_TRUE(discord.wait([](auto& c) { return sent_count(c, 1); }));
  for (int i = 0; i < 50; ++i) discord.broadcast_event();
  size_t timeouts = h.events.count(WorkerEvent::IdleTimeout);
  ASSERT_TRUE(h.events.wait_count(WorkerEvent::IdleTimeout, timeouts + 3));
  h.show("two");
  ASSERT_TRUE(discord.wait([](auto& c) { return sent_count(c, 2); }));
  auto conns = discord.connections();
  ASSERT_EQ(conns.size(), 1u);
  EXPECT_EQ(sent(conns[0]), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(h.events.count(WorkerEvent::ConnectionLost), 0u);
  EXPECT_EQ(h.events.count(WorkerEvent::SendFailed), 0u);
}

// Titles sent, as numbers: "t12" -> 12.
std::vector<int> numbers(const std::vector<std::string>& titles) {
  std::vector<int> out;
  for (const auto& t : titles) out.push_back(std::stoi(t.substr(1)));
  return out;
}

bool increasing(const std::vector<int>& v) {
  return std::adjacent_find(v.begin(), v.end(), std::greater_equal<>()) == v.end();
}

// What is sent follows the page's order and ends with the newest state.
TEST(Worker, BurstEndsWithTheNewestStateInThePagesOrder) {
  Harness h(20s);
  h.options.rate_limit = {5, 200ms};
  auto& discord = h.discord_up();
  h.start();
  constexpr int n = 10'000;
  for (int i = 0; i < n; ++i) h.show("t" + std::to_string(i));
  const std::string last = "t" + std::to_string(n - 1);
  ASSERT_TRUE(discord.wait([&](auto& c) { return c.size() == 1 && !sent(c[0]).empty() && sent(c[0]).back() == last; }));
  auto conns = discord.connections();
  ASSERT_EQ(conns.size(), 1u);
  auto sent_numbers = numbers(sent(conns[0]));
  EXPECT_TRUE(increasing(sent_numbers)) << testing::PrintToString(sent_numbers);
}

// Behind a Discord that accepts and never answers, calls keep coming; when
// a healthy Discord is there, it gets the newest state, not a backlog.
TEST(Worker, AFrozenClientLeavesNoBacklogForTheNextOne) {
  Harness h(20s);
  auto& frozen = h.discord_up("discord-ipc-0");
  frozen.replies(std::vector<fake::Reply>(100, fake::Reply::Silent));
  h.start();
  h.show("t0");
  ASSERT_TRUE(frozen.wait([](auto& c) { return !c.empty(); }));
  for (int i = 1; i < 100; ++i) h.show("t" + std::to_string(i));
  auto& healthy = h.discord_up("discord-ipc-1");
  ASSERT_TRUE(healthy.wait([](auto& c) { return sent_count(c, 1); }));
  h.show("t100");  // what arrives before it is all there was to send
  ASSERT_TRUE(
      healthy.wait([](auto& c) { return !c.empty() && !sent(c.back()).empty() && sent(c.back()).back() == "t100"; }));
  std::vector<std::string> all;
  for (auto& c : healthy.connections())
    for (auto& t : sent(c)) all.push_back(t);
  EXPECT_EQ(all, (std::vector<std::string>{"t99", "t100"}));
}

// Discord's limit on activity updates: once it is used up, a burst is
// merged into the newest state, sent once the limit allows.
TEST(Worker, KeepsToTheRateLimitAndSendsTheNewestWhenItAllows) {
  Harness h(20s);
  h.options.rate_limit = {3, 1s};
  auto& discord = h.discord_up();
  h.start();
  for (size_t i = 0; i < 3; ++i) {
    h.show("t" + std::to_string(i));
    ASSERT_TRUE(discord.wait([&](auto& c) { return sent_count(c, i + 1); }));
  }
  for (int i = 3; i < 100; ++i) h.show("t" + std::to_string(i));
  ASSERT_TRUE(discord.wait([](auto& c) { return sent_count(c, 4); }));
  h.show("t100");
  ASSERT_TRUE(discord.wait([](auto& c) { return sent_count(c, 5); }));
  EXPECT_EQ(sent(discord.connections().at(0)), (std::vector<std::string>{"t0", "t1", "t2", "t99", "t100"}));
}

TEST(Worker, DroppingPresenceEndsWorkerAndHangsUpSilently) {
  Harness h(20s);
  auto& discord = h.discord_up();
  h.start();
  h.show("bye");
  ASSERT_TRUE(discord.wait([](auto& c) { return sent_count(c, 1); }));
  h.presence.reset();
  ASSERT_EQ(h.finished.wait_for(20s), std::future_status::ready);
  ASSERT_TRUE(discord.wait([](auto& c) { return c.size() == 1 && c[0].peer_closed; }));
  auto conns = discord.connections();
  for (auto& f : conns[0].frames) EXPECT_NE(f.opcode, 2u);  // no CLOSE frame
}

TEST(Worker, NoRandomnessEndsWorkerAndLaterRequestsAreDropped) {
  Harness h(20s);
  h.options.random = [](discord::Nonce&) { return false; };
  h.discord_up();
  h.start();
  h.show("lost");
  ASSERT_EQ(h.finished.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(h.events.count(WorkerEvent::Ended), 1u);
  h.show("also lost");  // must neither block nor fail
  h.presence->enqueue(PresenceRequest::clear());
}

}  // namespace
}  // namespace lumora
