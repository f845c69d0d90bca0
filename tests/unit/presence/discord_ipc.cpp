// Socket discovery, frames, payloads and the connection against a fake client.
#include "presence/discord_ipc.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <regex>

#include "fake_discord.h"
#include "presence/discord_connection.h"

namespace lumora::discord {
namespace {

const std::string kClientId = "1234567890123456789";

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(SocketBase, FirstSetVariableWins) {
  const struct {
    const char* name;
    std::map<std::string, std::string> env;
    std::string base;
  } cases[] = {
      {"runtime dir first", {{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"TMPDIR", "/tmp"}}, "/run/user/1000"},
      {"empty value is taken", {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", "/tmp"}}, ""},
      {"none set", {}, ""},
      {"only TMPDIR", {{"TMPDIR", "/tmp/"}}, "/tmp/"},
      {"TMP before TEMP", {{"TMP", "/a"}, {"TEMP", "/b"}}, "/a"},
      {"only TEMP", {{"TEMP", "/b"}}, "/b"},
      {"not UTF-8 counts as unset", {{"XDG_RUNTIME_DIR", "/run/\xff"}, {"TMP", "/a"}}, "/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(socket_base(env_of(c.env)), c.base) << c.name;
}

TEST(SocketCandidates, OrderAndJoining) {
  const struct {
    std::string base;
    std::vector<std::pair<size_t, std::string>> expected;  // index, path
  } cases[] = {
      {"/run/user/1000",
       {{0, "/run/user/1000/discord-ipc-0"},
        {1, "/run/user/1000/app/com.discordapp.Discord/discord-ipc-0"},
        {2, "/run/user/1000/snap.discord-canary/discord-ipc-0"},
        {3, "/run/user/1000/snap.discord/discord-ipc-0"},
        {4, "/run/user/1000/discord-ipc-1"},
        {15, "/run/user/1000/snap.discord/discord-ipc-3"},
        {39, "/run/user/1000/snap.discord/discord-ipc-9"}}},
      {"/tmp/", {{0, "/tmp/discord-ipc-0"}, {1, "/tmp/app/com.discordapp.Discord/discord-ipc-0"}}},
      {"", {{0, "discord-ipc-0"}, {1, "app/com.discordapp.Discord/discord-ipc-0"}, {3, "snap.discord/discord-ipc-0"}}},
      {"/", {{0, "/discord-ipc-0"}, {2, "/snap.discord-canary/discord-ipc-0"}}},
  };
  for (const auto& c : cases) {
    auto list = socket_candidates(c.base);
    ASSERT_EQ(list.size(), 40u);
    for (auto& [i, path] : c.expected) EXPECT_EQ(list[i], path) << "base '" << c.base << "' #" << i;
  }
}

TEST(Frames, HeaderIsLittleEndianOpcodeAndLength) {
  EXPECT_EQ(encode_frame(Opcode::Close, "{}"), std::string("\x02\0\0\0\x02\0\0\0{}", 10));
  std::string big(300, 'x');
  auto frame = encode_frame(Opcode::Frame, big);
  EXPECT_EQ(frame.substr(0, 8), std::string("\x01\0\0\0\x2c\x01\0\0", 8));
  EXPECT_EQ(frame.substr(8), big);
}

TEST(Payloads, ExactBytes) {
  EXPECT_EQ(handshake_payload(kClientId), R"({"client_id":"1234567890123456789","v":1})");
  Nonce zeros{};
  EXPECT_EQ(
      set_activity_payload(nullptr, 4242, zeros),
      R"({"args":{"activity":null,"pid":4242},"cmd":"SET_ACTIVITY","nonce":"00000000-0000-4000-8000-000000000000"})");
  nlohmann::json activity = {{"type", 2}, {"details", "x"}};
  EXPECT_EQ(
      set_activity_payload(activity, 1, zeros),
      R"({"args":{"activity":{"details":"x","type":2},"pid":1},"cmd":"SET_ACTIVITY","nonce":"00000000-0000-4000-8000-000000000000"})");
}

TEST(Payloads, NonceIsVersion4Uuid) {
  Nonce ones;
  ones.fill(0xFF);
  EXPECT_EQ(uuid_v4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  Nonce counting;
  for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i * 17);
  EXPECT_EQ(uuid_v4(counting), "00112233-4455-4677-8899-aabbccddeeff");
}

TEST(Frames, DecodeTakesOneWholeFrameFromTheFront) {
  using S = DecodedFrame::Status;
  const std::string ok = encode_frame(Opcode::Frame, "{}");
  const struct {
    const char* name;
    std::string bytes;
    uint32_t cap;
    S status;
    std::string payload;
    size_t size;
  } cases[] = {
      {"nothing yet", "", 16, S::Partial, "", 0},
      {"half a header", ok.substr(0, 5), 16, S::Partial, "", 0},
      {"header, half the payload", ok.substr(0, 9), 16, S::Partial, "", 0},
      {"whole", ok, 16, S::Whole, "{}", 10},
      {"whole, then the next one begins", ok + ok.substr(0, 3), 16, S::Whole, "{}", 10},
      {"empty payload", encode_frame(Opcode::Close, ""), 16, S::Whole, "", 8},
      {"exactly the cap", encode_frame(Opcode::Frame, std::string(16, 'x')), 16, S::Whole, std::string(16, 'x'), 24},
      {"over the cap, before its payload came", encode_frame(Opcode::Frame, std::string(17, 'x')).substr(0, 8), 16,
       S::TooLarge, "", 0},
      {"declared 4 GiB - 1", std::string("\x01\0\0\0\xff\xff\xff\xff", 8), kMaxReplyBytes, S::TooLarge, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = decode_frame(c.bytes, c.cap);
    EXPECT_EQ(f.status, c.status);
    if (c.status != S::Whole) continue;
    EXPECT_EQ(f.payload, c.payload);
    EXPECT_EQ(f.size, c.size);
  }
  EXPECT_EQ(decode_frame(encode_frame(Opcode::Close, "{}")).opcode, 2u);
}

TEST(Frames, ReplyIsMatchedByNonceOnly) {
  const std::string nonce = "0a1b2c3d-0000-4000-8000-000000000001";
  const struct {
    const char* name;
    std::string payload;
    bool reply;
  } cases[] = {
      {"our reply", R"({"cmd":"SET_ACTIVITY","data":{},"evt":null,"nonce":")" + nonce + R"("})", true},
      {"an error reply is still the reply", R"({"evt":"ERROR","data":{"code":4000},"nonce":")" + nonce + R"("})", true},
      {"another command's reply", R"({"nonce":"0a1b2c3d-0000-4000-8000-000000000002"})", false},
      {"an event", R"({"cmd":"DISPATCH","evt":"READY","nonce":null})", false},
      {"no nonce", R"({"cmd":"SET_ACTIVITY"})", false},
      {"nonce not a string", R"({"nonce":1})", false},
      {"not an object", "\"" + nonce + "\"", false},
      {"not JSON", "nonce " + nonce, false},
      {"not UTF-8", R"({"nonce":")" + nonce + "\"," + R"("x":"\xff"})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_reply_to(c.payload, nonce), c.reply) << c.name;
}

TEST(PeerCheck, OnlyOurOwnUserIsSpokenTo) {
  const struct {
    uint32_t peer, us;
    PeerUser expected;
  } cases[] = {
      {1000, 1000, PeerUser::Same}, {0, 0, PeerUser::Same},      {1001, 1000, PeerUser::Other},
      {0, 1000, PeerUser::Other},   {65534, 0, PeerUser::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(peer_user(c.peer, c.us), c.expected) << c.peer << " vs " << c.us;
}

// --- against the fake client ------------------------------------------------

nlohmann::json payload_json(const fake::Frame& f) { return nlohmann::json::parse(f.payload); }

TEST(Connection, HandshakeThenActivitiesWithFreshNonces) {
  fake::TempDir dir;
  fake::Server server(dir.path());
  auto conn = Connection::open(dir.path(), kClientId);
  ASSERT_TRUE(conn);
  Nonce a{}, b{};
  b[0] = 1;
  ASSERT_TRUE(conn->set_activity({{"type", 2}}, a));
  ASSERT_TRUE(conn->set_activity(nullptr, b));
  ASSERT_TRUE(server.wait([](auto& c) { return fake::Server::activity_frames(c) == 2; }));
  auto frames = server.connections().at(0).frames;
  ASSERT_EQ(frames.size(), 3u);
  std::string hs = R"({"client_id":"1234567890123456789","v":1})";
  EXPECT_EQ(frames[0].raw, std::string("\0\0\0\0", 4) + std::string(1, char(hs.size())) + std::string(3, '\0') + hs);
  EXPECT_EQ(frames[1].opcode, 1u);
  EXPECT_EQ(payload_json(frames[1])["args"]["pid"], ::getpid());
  EXPECT_EQ(payload_json(frames[2])["args"], (nlohmann::json{{"activity", nullptr}, {"pid", ::getpid()}}));
  EXPECT_NE(payload_json(frames[1])["nonce"], payload_json(frames[2])["nonce"]);
  // The peer reads header and payload in one go; a split frame would be refused.
  for (auto& f : frames) EXPECT_TRUE(f.whole);
}

TEST(Connection, CloseSendsCloseFrameThenHangsUp) {
  fake::TempDir dir;
  fake::Server server(dir.path());
  auto conn = Connection::open(dir.path(), kClientId);
  ASSERT_TRUE(conn);
  conn->close();
  ASSERT_TRUE(server.wait([](auto& c) { return c.size() == 1 && c[0].peer_closed; }));
  auto frames = server.connections()[0].frames;
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].raw, std::string("\x02\0\0\0\x02\0\0\0{}", 10));
}

TEST(Connection, DropHangsUpWithoutCloseFrame) {
  fake::TempDir dir;
  fake::Server server(dir.path());
  {
    auto conn = Connection::open(dir.path(), kClientId);
    ASSERT_TRUE(conn);
  }
  ASSERT_TRUE(server.wait([](auto& c) { return c.size() == 1 && c[0].peer_closed; }));
  EXPECT_EQ(server.connections()[0].frames.size(), 1u);
}

TEST(Connection, FindsSocketInSandboxFolderAtCandidateSixteen) {
  fake::TempDir dir;
  fake::Server server(dir.path(), "snap.discord/discord-ipc-3");
  EXPECT_TRUE(Connection::open(dir.path(), kClientId));
}

TEST(Connection, SkipsStaleSocketFile) {
  fake::TempDir dir;
  // A socket file nobody listens on: connect is refused, the next candidate is tried.
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = dir.path() + "/discord-ipc-0";
  std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ::close(stale);
  fake::Server server(dir.path(), "discord-ipc-1");
  EXPECT_TRUE(Connection::open(dir.path(), kClientId));
}

TEST(Connection, NothingListeningFails) {
  fake::TempDir dir;
  EXPECT_FALSE(Connection::open(dir.path(), kClientId));
  EXPECT_FALSE(Connection::open(dir.path() + "/" + std::string(120, 'x'), kClientId));  // paths too long
}

// How the fake client behaves on a connection, and whether the step under
// test succeeds with it.
struct ReplyCase {
  const char* name;
  fake::Reply reply;
  bool ok;
};

TEST(Connection, HandshakeReplies) {
  using fake::Reply;
  const ReplyCase cases[] = {
      {"normal", Reply::Normal, true},
      {"reply in pieces", Reply::Split, true},
      {"error object still counts", Reply::ErrorJson, true},
      {"length 0", Reply::EmptyPayload, false},
      {"not JSON", Reply::NotJson, false},
      {"not UTF-8", Reply::NotUtf8, false},
      {"huge declared length", Reply::HugeLength, false},
      {"cut short", Reply::CutShort, false},
      {"closed on accept", Reply::CloseOnAccept, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::TempDir dir;
    fake::Server server(dir.path());
    server.replies({c.reply});
    size_t fds_before = fake::open_fds();
    {
      auto conn = Connection::open(dir.path(), kClientId);
      EXPECT_EQ(conn.ok(), c.ok);
      EXPECT_EQ(server.connections().size(), 1u);  // the one socket there is was tried once
    }
    // The server lets go once the client has hung up; then no descriptor is left.
    ASSERT_TRUE(server.wait([](auto& conns) { return fake::Server::all_ended(conns); }));
    EXPECT_EQ(fake::open_fds(), fds_before);
  }
}

TEST(Connection, WriteToVanishedPeerFailsWithoutSigpipe) {
  fake::TempDir dir;
  fake::Server server(dir.path());
  server.replies({fake::Reply::CloseAfterHandshake});
  auto conn = Connection::open(dir.path(), kClientId);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(server.wait([](auto& c) { return fake::Server::all_ended(c); }));
  // With SIGPIPE at its default the test process would die here.
  EXPECT_FALSE(conn->set_activity(nullptr, Nonce{}));
}

// --- clients that are there but do not answer ---------------------------------

constexpr auto kShortBound = std::chrono::milliseconds(300);

// A listener whose queue is full: it never accepts, so a connect would wait.
struct FullListener {
  explicit FullListener(const std::string& path) {
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 0) != 0)
      throw std::runtime_error("listen");
    // Backlog 0 still queues one; the second finds the queue full.
    filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("fill");
  }
  ~FullListener() {
    ::close(filler);
    ::close(listener);
  }
  int listener, filler;
};

TEST(Connection, UnansweringCandidateIsSkippedForTheNextOne) {
  struct Front {
    std::shared_ptr<fake::Server> server;
    std::shared_ptr<FullListener> full;
  };
  auto server_replying = [](fake::Reply reply) {
    return [reply](const std::string& dir) {
      auto s = std::make_shared<fake::Server>(dir, "discord-ipc-0");
      s->replies({reply});
      return Front{s, nullptr};
    };
  };
  auto frozen = [](const std::string& dir) {
    return Front{nullptr, std::make_shared<FullListener>(dir + "/discord-ipc-0")};
  };
  const struct {
    const char* name;
    std::function<Front(const std::string& dir)> front;  // at discord-ipc-0
  } cases[] = {
      {"accepts, never answers the handshake", server_replying(fake::Reply::Silent)},
      {"frozen: never accepts, queue full", frozen},
      {"bad handshake reply", server_replying(fake::Reply::NotJson)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::TempDir dir;
    auto front = c.front(dir.path());
    fake::Server healthy(dir.path(), "discord-ipc-1");
    size_t fds_before = fake::open_fds();
    {
      auto conn = Connection::open(dir.path(), kClientId, kShortBound);
      ASSERT_TRUE(conn) << conn.error();
      ASSERT_TRUE(conn->set_activity(nullptr, Nonce{}));
      EXPECT_EQ(fake::Server::activity_frames(healthy.connections()), 1u);
    }
    // The skipped socket was closed: its server sees the hang-up and lets go.
    if (front.server) {
      ASSERT_TRUE(front.server->wait([](auto& conns) { return conns.size() == 1 && conns[0].peer_closed; }));
    }
    ASSERT_TRUE(healthy.wait([](auto& conns) { return fake::Server::all_ended(conns); }));
    EXPECT_EQ(fake::open_fds(), fds_before);
  }
}

TEST(Connection, NoAnsweringCandidateFailsWithinTheBound) {
  fake::TempDir dir;
  fake::Server silent(dir.path(), "discord-ipc-0");
  silent.replies({fake::Reply::Silent});
  FullListener full(dir.path() + "/discord-ipc-1");
  auto conn = Connection::open(dir.path(), kClientId, kShortBound);
  EXPECT_FALSE(conn);
}

// A socket served by another user: as root, a child takes the nobody user
// before it listens, which is whose credentials a connecting peer sees.
TEST(Connection, SocketOfAnotherUserIsSkipped) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to serve a socket as another user";
  fake::TempDir dir;
  std::string path = dir.path() + "/discord-ipc-0";
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here: the parent has threads.
    ::alarm(60);
    int l = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (::bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(2);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    if (::listen(l, 4) != 0) ::_exit(4);
    char c = 'L';
    (void)!::write(report[1], &c, 1);
    int conn = ::accept(l, nullptr, nullptr);
    // Answers like the client would, so only the credential check keeps us away.
    static const char ready[] = "\x01\0\0\0\x02\0\0\0{}";
    char buf[4096];
    ssize_t got = 0, n;
    while ((n = ::read(conn, buf, sizeof buf)) > 0) {
      if (got == 0) (void)!::write(conn, ready, sizeof ready - 1);
      got += n;
    }
    c = got == 0 ? '0' : 'X';
    (void)!::write(report[1], &c, 1);
    ::_exit(0);
  }
  ::close(report[1]);
  char c = 0;
  ASSERT_EQ(::read(report[0], &c, 1), 1);
  ASSERT_EQ(c, 'L');
  fake::Server ours(dir.path(), "discord-ipc-1");
  {
    auto conn = Connection::open(dir.path(), kClientId, kShortBound);
    ASSERT_TRUE(conn) << conn.error();
  }
  EXPECT_EQ(ours.connections().size(), 1u);
  ASSERT_EQ(::read(report[0], &c, 1), 1);
  EXPECT_EQ(c, '0') << "the other user's socket received our handshake";
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Connection, CommandCountsAsSentOnlyWithItsReply) {
  using fake::Reply;
  const ReplyCase cases[] = {
      {"reply after an event and a stranger's reply", Reply::OtherFramesFirst, true},
      {"hangs up after taking the command", Reply::CloseBeforeReply, false},
      {"never replies", Reply::IgnoreCommands, false},
      {"stops reading", Reply::StopReading, false},
      {"reply over the cap", Reply::HugeCommandReply, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake::TempDir dir;
    fake::Server server(dir.path());
    server.replies({c.reply});
    auto conn = Connection::open(dir.path(), kClientId, kShortBound);
    ASSERT_TRUE(conn);
    EXPECT_EQ(conn->set_activity({{"type", 2}}, Nonce{}).ok(), c.ok);
  }
}

TEST(Connection, DrainDropsUnaskedFramesAndNoticesAHangUp) {
  fake::TempDir dir;
  fake::Server server(dir.path());
  auto conn = Connection::open(dir.path(), kClientId, kShortBound);
  ASSERT_TRUE(conn);
  server.broadcast_event();
  server.broadcast_event();
  ASSERT_TRUE(wait_ready(conn->fd(), POLLIN, Clock::now() + std::chrono::seconds(20)));
  EXPECT_TRUE(conn->drain());
  // The events are gone: the next reply read finds ours.
  Nonce n{};
  n[0] = 7;
  EXPECT_TRUE(conn->set_activity(nullptr, n));
  server.hang_up_all();
  ASSERT_TRUE(wait_ready(conn->fd(), POLLIN, Clock::now() + std::chrono::seconds(20)));
  EXPECT_FALSE(conn->drain());
}

TEST(Sockets, WriteToAPeerThatStopsReadingEndsAtTheDeadline) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
  // Far more than the socket buffers hold.
  auto written = write_all(pair[0], std::string(8 << 20, 'x'), Clock::now() + kShortBound);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "write timed out");
  ::close(pair[0]);
  ::close(pair[1]);
}

std::atomic<int> signals_seen{0};

TEST(Sockets, WaitRetriesAfterSignal) {
  struct sigaction sa = {};
  sa.sa_handler = [](int) { ++signals_seen; };
  sa.sa_flags = 0;  // no SA_RESTART: poll returns EINTR
  struct sigaction old = {};
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::promise<pthread_t> reader_id;
  auto reader = std::async(std::launch::async, [&] {
    reader_id.set_value(pthread_self());
    auto ready = wait_ready(pair[0], POLLIN, Clock::now() + std::chrono::seconds(60));
    return ready ? std::string("ready") : ready.error();
  });
  pthread_t tid = reader_id.get_future().get();
  for (int i = 0; i < 5; ++i) {
    int before = signals_seen;
    pthread_kill(tid, SIGUSR1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (signals_seen == before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  ASSERT_EQ(::write(pair[1], "ab", 2), 2);
  EXPECT_EQ(reader.get(), "ready");
  ::close(pair[0]);
  ::close(pair[1]);
  sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
}  // namespace lumora::discord
