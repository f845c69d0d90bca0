// How frames are written: one send per frame, partial writes continued,
// interrupted writes retried. send() is wrapped for the calling thread only,
// so the fake client's own writes are untouched.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "fake_discord.h"
#include "presence/discord_connection.h"

namespace {

struct Shim {
  bool on = false;
  size_t max_chunk = 0;         // 0: no limit
  bool interrupt_next = false;  // alternate EINTR with real writes
  bool interrupt = false;
  bool report_zero = false;
  std::vector<size_t> sizes;  // bytes asked for, per call that reached the socket
  std::vector<int> flags;
};
thread_local Shim shim;

}  // namespace

extern "C" ssize_t send(int fd, const void* buf, size_t n, int flags) {
  if (shim.on) {
    if (shim.interrupt && (shim.interrupt_next = !shim.interrupt_next)) {
      errno = EINTR;
      return -1;
    }
    if (shim.report_zero) return 0;
    shim.sizes.push_back(n);
    shim.flags.push_back(flags);
    if (shim.max_chunk && n > shim.max_chunk) n = shim.max_chunk;
  }
  return syscall(SYS_sendto, fd, buf, n, flags, nullptr, 0);
}

namespace lumora::discord {
namespace {

const std::string kClientId = "1234567890123456789";

TEST(FrameWrites, EachFrameIsOneSendWithoutSigpipe) {
  fake::TempDir dir;
  fake::Server server(dir.path());
  shim = {};
  shim.on = true;
  auto conn = Connection::open(dir.path(), kClientId);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(conn->set_activity(nullptr, Nonce{}));
  conn->close();
  shim.on = false;
  ASSERT_TRUE(server.wait([](auto& c) { return c.size() == 1 && c[0].peer_closed; }));
  auto frames = server.connections()[0].frames;
  ASSERT_EQ(frames.size(), 3u);
  std::vector<size_t> whole_frames;
  for (auto& f : frames) whole_frames.push_back(f.raw.size());
  EXPECT_EQ(shim.sizes, whole_frames);
  for (int f : shim.flags) EXPECT_TRUE(f & MSG_NOSIGNAL);
}

TEST(FrameWrites, PartialAndInterruptedWritesStillDeliverEveryByte) {
  fake::TempDir dir;
  fake::Server server(dir.path());
  shim = {};
  shim.on = true;
  shim.max_chunk = 3;
  shim.interrupt = true;
  auto conn = Connection::open(dir.path(), kClientId);
  ASSERT_TRUE(conn);
  nlohmann::json activity = {{"details", "é😀 partial"}, {"type", 2}};
  ASSERT_TRUE(conn->set_activity(activity, Nonce{}));
  shim.on = false;
  ASSERT_TRUE(server.wait([](auto& c) { return fake::Server::activity_frames(c) == 1; }));
  auto frames = server.connections()[0].frames;
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].raw, encode_frame(Opcode::Handshake, handshake_payload(kClientId)));
  EXPECT_EQ(frames[1].raw, encode_frame(Opcode::Frame, set_activity_payload(activity, ::getpid(), Nonce{})));
}

TEST(FrameWrites, ZeroBytesWrittenIsAFailure) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  shim = {};
  shim.on = true;
  shim.report_zero = true;
  auto deadline = Clock::now() + std::chrono::seconds(20);
  EXPECT_FALSE(write_all(pair[0], "abc", deadline));
  shim.on = false;
  EXPECT_TRUE(write_all(pair[0], "", deadline));  // nothing to write is no failure
  ::close(pair[0]);
  ::close(pair[1]);
}

}  // namespace
}  // namespace lumora::discord
