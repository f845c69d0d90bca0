// Talking to the Discord client over its socket. Every step is bounded: a
// client that is frozen, stopped or merely listening must not hold the
// presence worker, nor hide a working client at a later socket path.
#pragma once
#include <poll.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "presence/discord_ipc.h"

namespace lumora::discord {

using Clock = std::chrono::steady_clock;

// How long one step may take: a connect, a handshake, or a command with its
// reply. A healthy client answers in well under a millisecond.
inline constexpr std::chrono::milliseconds kIoBound{3000};

// One open, handshaken connection. Destroying it closes the socket without
// a word to the peer.
class Connection {
 public:
  // Tries every candidate under base in order. A candidate that does not
  // connect within bound, is served by another user, or does not complete
  // the handshake within bound is closed and the next one is tried.
  static Result<Connection> open(std::string_view base, std::string_view client_id, Clock::duration bound = kIoBound);

  Connection(Connection&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), bound_(other.bound_), inbox_(std::move(other.inbox_)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Writes one SET_ACTIVITY frame and waits for the client's reply to it
  // (same nonce; other frames are skipped). A client that hangs up or stays
  // silent before replying has not taken the command. activity: object or null.
  Result<void> set_activity(const nlohmann::json& activity, const Nonce& random);
  // Reads what the client sent unasked and drops its whole frames; fails
  // once the client has hung up. Reads at most once, so it never waits.
  Result<void> drain();
  // Best-effort CLOSE frame (never waited for), then shutdown and close.
  void close();

  // For waiting on the socket alongside other things.
  int fd() const { return fd_; }

 private:
  struct Incoming {
    uint32_t opcode;
    std::string payload;
  };

  Connection(int fd, Clock::duration bound) : fd_(fd), bound_(bound) {}
  Result<void> handshake(std::string_view client_id);
  Result<Incoming> next_frame(Clock::time_point deadline);
  enum class Read { Got, WouldBlock };
  // One read into the inbox, if there is anything to read.
  Result<Read> read_some();
  // One read into the inbox, waiting until deadline for something to read.
  Result<void> receive(Clock::time_point deadline);

  int fd_ = -1;
  Clock::duration bound_;
  std::string inbox_;  // bytes read but not yet taken as a whole frame
};

// Socket primitives on non-blocking sockets, each up to a deadline: signals
// are retried, partial writes continued; a closed peer is an error, never
// SIGPIPE.
Result<void> write_all(int fd, std::string_view bytes, Clock::time_point deadline);
// Waits until fd reports one of events (or hang-up, or an error).
Result<void> wait_ready(int fd, short events, Clock::time_point deadline);
// A connected close-on-exec, non-blocking Unix stream socket. On failure
// errno still says why (ENOENT: nothing at path).
Result<int> connect_unix(const std::string& path, Clock::time_point deadline);
// The effective user id of the process serving the socket.
Result<uint32_t> peer_uid(int fd);

}  // namespace lumora::discord
