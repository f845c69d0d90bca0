// The Discord desktop client's local IPC protocol as plain values: where the
// socket is, how frames look, the handshake and SET_ACTIVITY payloads.
// presence/discord_connection.h does the talking.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumora::discord {

enum class Opcode : uint32_t { Handshake = 0, Frame = 1, Close = 2 };

// A larger frame from the peer is refused before anything is allocated for it.
inline constexpr uint32_t kMaxReplyBytes = 64 * 1024;

// Reads one environment variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_env();

// The folder the sockets live under: the first of XDG_RUNTIME_DIR, TMPDIR,
// TMP, TEMP that is set to valid UTF-8 (an empty value counts), else "".
std::string socket_base(const EnvLookup& env);

// Joins two path parts with exactly one '/' between them (none after an
// empty left part).
std::string join_path(std::string_view left, std::string_view right);

// The folders under the base where a client's sockets live, in the order
// tried: the base itself, then the three sandboxed clients' folders.
inline constexpr std::array<std::string_view, 4> kSocketFolders = {"", "app/com.discordapp.Discord/",
                                                                   "snap.discord-canary/", "snap.discord/"};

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

// The first frame at the front of bytes, as read from the peer.
struct DecodedFrame {
  enum class Status { Whole, Partial, TooLarge };
  Status status;
  uint32_t opcode = 0;
  std::string_view payload;  // points into bytes
  size_t size = 0;           // header and payload
};
// TooLarge when the declared payload is over max_payload: nothing is kept
// waiting for it.
DecodedFrame decode_frame(std::string_view bytes, uint32_t max_payload = kMaxReplyBytes);

// True when payload is UTF-8 JSON text, any value: all that the handshake
// reply has to be.
bool is_json_text(std::string_view payload);

// True when payload is a JSON object whose "nonce" is this nonce text:
// Discord's answer to our command, whatever it says.
bool is_reply_to(std::string_view payload, std::string_view nonce);

// Where a socket's server runs: in another user's account it could read
// the track and our pid, so such a peer is passed over.
enum class PeerUser { Same, Other };
PeerUser peer_user(uint32_t peer_uid, uint32_t our_uid);

}  // namespace lumora::discord
