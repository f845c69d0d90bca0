#include "presence/discord_ipc.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <glib.h>

#include "platform/env.h"
#include "platform/text.h"

namespace lumora::discord {

namespace {
// Strict UTF-8: no overlongs, surrogates or NUL bytes.
bool valid_utf8(std::string_view s) { return g_utf8_validate_len(s.data(), s.size(), nullptr); }
}  // namespace

EnvLookup process_env() {
  return env_value;
}

std::string socket_base(const EnvLookup& env) {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    auto value = env(name);
    if (value && valid_utf8(*value)) return *value;
  }
  return {};
}

std::string join_path(std::string_view left, std::string_view right) {
  std::string out(left);
  if (!out.empty() && out.back() != '/') out += '/';
  out += right;
  return out;
}

std::vector<std::string> socket_candidates(std::string_view base) {
  static constexpr std::string_view folders[] = {"", "app/com.discordapp.Discord/", "snap.discord-canary/",
                                                 "snap.discord/"};
  std::vector<std::string> out;
  out.reserve(40);
  for (int n = 0; n <= 9; ++n) {
    std::string name = "discord-ipc-" + std::to_string(n);
    for (auto folder : folders) {
      std::string dir = folder.empty() ? std::string(base) : join_path(base, folder);
      out.push_back(join_path(dir, name));
    }
  }
  return out;
}

std::string encode_frame(Opcode op, std::string_view payload) {
  std::string out(8 + payload.size(), '\0');
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(0, static_cast<uint32_t>(op));
  put(4, static_cast<uint32_t>(payload.size()));
  std::memcpy(out.data() + 8, payload.data(), payload.size());
  return out;
}

std::string uuid_v4(Nonce b) {
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0F];
  }
  return out;
}

std::string dump(const nlohmann::json& value) { return json_text(value); }

std::string handshake_payload(std::string_view client_id) {
  nlohmann::json object = nlohmann::json::object();
  object["client_id"] = std::string(client_id);
  object["v"] = 1;
  return dump(object);
}

std::string set_activity_payload(const nlohmann::json& activity, long pid, const Nonce& random) {
  nlohmann::json command = {
      {"args", {{"activity", activity}, {"pid", pid}}},
      {"cmd", "SET_ACTIVITY"},
      {"nonce", uuid_v4(random)},
  };
  return dump(command);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool read_exact(int fd, char* out, size_t n) {
  while (n > 0) {
    ssize_t got = ::recv(fd, out, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

int connect_unix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Needs room for the terminating NUL; a longer path cannot be addressed.
  if (path.size() >= sizeof(addr.sun_path)) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  do rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
  while (rc < 0 && errno == EINTR);
  // An interrupted connect carries on in the background.
  if (rc < 0 && errno != EISCONN) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool handshake(int fd, std::string_view client_id) {
  if (!write_all(fd, encode_frame(Opcode::Handshake, handshake_payload(client_id)))) return false;
  unsigned char header[8];
  if (!read_exact(fd, reinterpret_cast<char*>(header), sizeof(header))) return false;
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(header[4 + i]) << (8 * i);
  if (length > MAX_REPLY_BYTES) return false;
  std::string payload(length, '\0');
  if (!read_exact(fd, payload.data(), length)) return false;
  return valid_utf8(payload) && nlohmann::json::accept(payload);
}

std::optional<Connection> Connection::open(std::string_view base, std::string_view client_id) {
  for (const auto& path : socket_candidates(base)) {
    int fd = connect_unix(path);
    if (fd < 0) continue;
    if (!handshake(fd, client_id)) {
      ::close(fd);
      return std::nullopt;
    }
    return Connection(fd);
  }
  return std::nullopt;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

bool Connection::set_activity(const nlohmann::json& activity, const Nonce& random) {
  auto payload = set_activity_payload(activity, static_cast<long>(::getpid()), random);
  return write_all(fd_, encode_frame(Opcode::Frame, payload));
}

void Connection::close() {
  if (fd_ < 0) return;
  (void)write_all(fd_, encode_frame(Opcode::Close, "{}"));
  ::shutdown(fd_, SHUT_RDWR);
  ::close(std::exchange(fd_, -1));
}

}  // namespace lumora::discord
