/*
 * Talks to a Discord client over a local Unix socket, using non-blocking calls and poll to respect
 * deadlines. open tries the candidate paths in turn and returns the first connection that passes
 * the peer user check and completes the handshake. set_activity then sends a frame and reads until
 * the matching reply, while drain discards what has arrived without waiting. Reading goes through
 * read_some into inbox_, where an incomplete frame stays until the rest of it comes.
 */
#include "presence/discord_connection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <glib.h>

namespace lumora::discord {

namespace {

// Reads errno, so call it before anything else that may change it, such as close.
Error errno_error(const char* what) { return Error{std::string(what) + ": " + std::strerror(errno)}; }

// Closes fd and keeps errno as it was, for the caller's diagnosis.
void close_keeping_errno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

}  // namespace

Result<void> wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Rounded up, so 0.4 ms left waits 1 ms instead of polling with zero and timing out early. It
    // is recomputed on each pass, so interrupting signals do not extend the wait. Once the
    // deadline has passed, poll still gets one look with a zero timeout.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return errno_error("poll");
    if (rc == 0) return Error{"timed out"};
    if (p.revents & POLLNVAL) return Error{"not an open socket"};
    return {};  // a hang-up or an error shows in the call that follows
  }
}

Result<void> write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a vanished peer show up as an EPIPE error; otherwise SIGPIPE would by
    // default end the process.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // The socket buffer is full. The deadline is consulted only here, so bytes that can go out at
    // once are sent even after it has passed.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (auto ready = wait_ready(fd, POLLOUT, deadline); !ready) return Error{"write " + ready.error()};
      continue;
    }
    if (n < 0) return errno_error("write");
    if (n == 0) return Error{"write took no bytes"};
    // send may accept only part of the data; the next pass continues with the remainder.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// On success the caller owns the descriptor. On failure the descriptor is closed and errno is left
// set, because open reads it to tell a missing socket from other errors.
Result<int> connect_unix(const std::string& path, Clock::time_point deadline) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Needs room for the terminating NUL; a longer path cannot be addressed.
  if (path.size() >= sizeof(addr.sun_path)) {
    errno = ENAMETOOLONG;
    return Error{"path too long for a socket address"};
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno_error("socket");
  int rc;
  do rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  while (rc < 0 && errno == EINTR);
  if (rc == 0) return fd;
  // A Unix socket whose listener has a full queue answers EAGAIN at once
  // instead of making us wait; other families report progress.
  if (errno != EINPROGRESS) {
    auto error = errno_error("connect");
    close_keeping_errno(fd);
    return error;
  }
  // Writable only means that the connection attempt has ended, not that it succeeded; SO_ERROR
  // below gives the outcome.
  if (auto ready = wait_ready(fd, POLLOUT, deadline); !ready) {
    ::close(fd);
    errno = ETIMEDOUT;
    return Error{"connect " + ready.error()};
  }
  int pending = 0;
  socklen_t len = sizeof pending;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) != 0 || pending != 0) {
    // When getsockopt itself failed, pending is still 0 and errno already holds the reason.
    if (pending != 0) errno = pending;
    auto error = errno_error("connect");
    close_keeping_errno(fd);
    return error;
  }
  return fd;
}

Result<uint32_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return errno_error("peer credentials");
  return static_cast<uint32_t>(cred.uid);
}

// The bound applies per step, not to the whole search: each candidate gets one for connecting and
// a fresh one for the handshake. With a bound of 2 s, a single unresponsive candidate can take
// about 4 s.
Result<Connection> Connection::open(std::string_view base, std::string_view client_id, Clock::duration bound) {
  const uint32_t us = ::geteuid();
  for (const auto& path : socket_candidates(base)) {
    auto fd = connect_unix(path, Clock::now() + bound);
    if (!fd) {
      // Most candidates simply do not exist; only a present one is news.
      if (errno != ENOENT) g_debug("Discord: cannot connect to %s: %s", path.c_str(), fd.error().c_str());
      continue;
    }
    // From here candidate owns the descriptor, so each continue below closes it through the
    // destructor.
    Connection candidate(*fd, bound);
    auto uid = peer_uid(*fd);
    if (!uid) {
      g_debug("Discord: skipping %s: %s", path.c_str(), uid.error().c_str());
      continue;
    }
    // Checked before the handshake, so client_id is not sent to a socket served by another user.
    if (peer_user(*uid, us) == PeerUser::Other) {
      g_debug("Discord: skipping %s: served by user %u, not by us (%u)", path.c_str(), *uid, us);
      continue;
    }
    if (auto shaken = candidate.handshake(client_id); !shaken) {
      g_debug("Discord: handshake on %s failed: %s", path.c_str(), shaken.error().c_str());
      continue;
    }
    return candidate;
  }
  return Error{"no Discord socket answered under '" + std::string(base) + "'"};
}

// Closes the socket held so far, then leaves other at -1 so that its destructor does not close the
// one taken over. Without the self check, assigning an object to itself would close its own
// socket.
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    bound_ = other.bound_;
    inbox_ = std::move(other.inbox_);
  }
  return *this;
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> Connection::handshake(std::string_view client_id) {
  // One deadline covers both sending the request and waiting for the reply.
  auto deadline = Clock::now() + bound_;
  LUMORA_TRY(write_all(fd_, encode_frame(Opcode::Handshake, handshake_payload(client_id)), deadline));
  auto reply = next_frame(deadline);
  if (!reply) return Error{"reading the reply: " + reply.error()};
  // Its opcode and content are the client's business; a READY or an error
  // object both count.
  if (!is_json_text(reply->payload)) return Error{"the reply is not UTF-8 JSON"};
  return {};
}

Result<void> Connection::set_activity(const nlohmann::json& activity, const Nonce& random) {
  auto deadline = Clock::now() + bound_;
  // The reply is recognised by this nonce, so it has to agree with the one in the payload; both
  // are made from the same random bytes.
  const std::string nonce = uuid_v4(random);
  auto payload = set_activity_payload(activity, static_cast<long>(::getpid()), random);
  LUMORA_TRY(write_all(fd_, encode_frame(Opcode::Frame, payload), deadline));
  for (;;) {
    auto frame = next_frame(deadline);
    if (!frame) return Error{"no reply to SET_ACTIVITY: " + frame.error()};
    // Frames that do not match are dropped and reading goes on under the same deadline.
    if (is_reply_to(frame->payload, nonce)) return {};
  }
}

Result<Connection::Incoming> Connection::next_frame(Clock::time_point deadline) {
  for (;;) {
    auto frame = decode_frame(inbox_);
    if (frame.status == DecodedFrame::Status::TooLarge) return Error{"a frame over the size cap"};
    if (frame.status == DecodedFrame::Status::Whole) {
      // Copied before the erase, which would shift the bytes under a view into inbox_. Bytes after
      // this frame stay for the next call.
      Incoming out{frame.opcode, std::string(frame.payload)};
      inbox_.erase(0, frame.size);
      return out;
    }
    LUMORA_TRY(receive(deadline));
  }
}

Result<Connection::Read> Connection::read_some() {
  char buf[16 * 1024];
  for (;;) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
      inbox_.append(buf, static_cast<size_t>(n));
      return Read::Got;
    }
    // Zero from recv means the peer has shut down its side, so no further reply can come.
    if (n == 0) return Error{"the client closed the connection"};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Read::WouldBlock;
    return errno_error("read");
  }
}

// Reads first and polls only when nothing is there, so data already waiting is taken even if the
// deadline has passed.
Result<void> Connection::receive(Clock::time_point deadline) {
  for (;;) {
    LUMORA_TRY_ASSIGN(got, read_some());
    if (got == Read::Got) return {};
    LUMORA_TRY(wait_ready(fd_, POLLIN, deadline));
  }
}

// Does a single read of at most 16 KiB and never waits; having nothing to read is not an error.
// Whole frames are thrown away, but a partial one at the end must stay, or the next read would
// start in the middle of a frame.
Result<void> Connection::drain() {
  LUMORA_TRY(read_some());
  for (;;) {
    auto frame = decode_frame(inbox_);
    if (frame.status == DecodedFrame::Status::TooLarge) return Error{"a frame over the size cap"};
    if (frame.status == DecodedFrame::Status::Partial) return {};
    inbox_.erase(0, frame.size);
  }
}

void Connection::close() {
  if (fd_ < 0) return;
  // The deadline is already due, so a full socket buffer makes this give up at once instead of
  // delaying the close. Setting fd_ to -1 below turns a second close and the destructor into
  // no-ops.
  if (auto sent = write_all(fd_, encode_frame(Opcode::Close, "{}"), Clock::now()); !sent)
    g_debug("Discord: CLOSE frame not sent: %s", sent.error().c_str());
  ::shutdown(fd_, SHUT_RDWR);
  ::close(std::exchange(fd_, -1));
}

}  // namespace lumora::discord
