// Client side of the Discord desktop client's local IPC socket: where the
// socket is, how frames look, the handshake, SET_ACTIVITY and CLOSE.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumora::discord {

enum class Opcode : uint32_t { Handshake = 0, Frame = 1, Close = 2 };

// A larger handshake reply is refused before anything is allocated for it.
inline constexpr uint32_t MAX_REPLY_BYTES = 64 * 1024;

// Reads one environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_env();

// The folder the sockets live under: the first of XDG_RUNTIME_DIR, TMPDIR,
// TMP, TEMP that is set to valid UTF-8 (an empty value counts), else "".
std::string socket_base(const EnvLookup& env);

// Joins two path parts with exactly one '/' between them (none after an
// empty left part).
std::string join_path(std::string_view left, std::string_view right);

// Every socket path to try, in order: digits 0-9, each under the base
// itself and the three sandboxed client folders.
std::vector<std::string> socket_candidates(std::string_view base);

// Header and payload in one buffer: the peer reads a frame in one go.
std::string encode_frame(Opcode op, std::string_view payload);

using Nonce = std::array<uint8_t, 16>;
// Version-4 UUID text (lowercase, 8-4-4-4-12) from 16 random bytes.
std::string uuid_v4(Nonce random);

std::string handshake_payload(std::string_view client_id);
// activity: an object, or null to clear.
std::string set_activity_payload(const nlohmann::json& activity, long pid, const Nonce& random);

// Compact, keys in byte order, invalid UTF-8 replaced rather than thrown on.
std::string dump(const nlohmann::json& value);

// One open, handshaken connection. Destroying it closes the socket without
// a word to the peer.
class Connection {
 public:
  // Tries every candidate under base in order; the first socket that
  // accepts is used and must complete the handshake. nullopt on failure,
  // with no socket left open.
  static std::optional<Connection> open(std::string_view base, std::string_view client_id);

  Connection(Connection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Writes one SET_ACTIVITY frame; reads nothing. activity: object or null.
  bool set_activity(const nlohmann::json& activity, const Nonce& random);
  // Best-effort CLOSE frame, then shutdown and close. Never fails.
  void close();

 private:
  explicit Connection(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Socket primitives: retried on EINTR, partial transfers continued; a
// closed peer is an error, never SIGPIPE.
bool write_all(int fd, std::string_view bytes);
bool read_exact(int fd, char* out, size_t n);

// Connects a close-on-exec Unix stream socket to path; -1 on failure.
int connect_unix(const std::string& path);
// Handshake on an open socket; true when the reply is UTF-8 JSON.
bool handshake(int fd, std::string_view client_id);

}  // namespace lumora::discord
