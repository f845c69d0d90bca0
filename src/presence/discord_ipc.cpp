/*
 * Builds the socket paths to try and the bytes to send, and takes apart the bytes that come back,
 * without touching a socket. A base from socket_base feeds socket_candidates; outgoing payloads
 * are JSON text from dump, and encode_frame puts them behind the same 8-byte header that
 * decode_frame reads. Nothing is kept between calls, so the caller holds unread bytes and decodes
 * again once more have arrived.
 */
#include "presence/discord_ipc.h"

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

EnvLookup process_env() { return env_value; }

std::string socket_base(const EnvLookup& env) {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    auto value = env(name);
    // A value that is not UTF-8 is skipped for the next name, but an empty one ends the search and
    // makes the candidates relative, such as "discord-ipc-0".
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
  std::vector<std::string> out;
  out.reserve(40);
  // The digit is the outer loop, so discord-ipc-0 is tried in all four folders before
  // discord-ipc-1.
  for (int n = 0; n <= 9; ++n) {
    std::string name = "discord-ipc-" + std::to_string(n);
    for (auto folder : kSocketFolders) {
      std::string dir = folder.empty() ? std::string(base) : join_path(base, folder);
      out.push_back(join_path(dir, name));
    }
  }
  return out;
}

std::string encode_frame(Opcode op, std::string_view payload) {
  std::string out(8 + payload.size(), '\0');
  auto put = [&](size_t at, uint32_t v) {
    // Low byte first whatever the host's order: a 300-byte payload has the length bytes 2C 01 00
    // 00.
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(0, static_cast<uint32_t>(op));
  put(4, static_cast<uint32_t>(payload.size()));
  std::memcpy(out.data() + 8, payload.data(), payload.size());
  return out;
}

std::string uuid_v4(Nonce b) {
  // The array is a copy, so the caller's bytes stay as they were and give the same text again when
  // a reply is matched.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0F];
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

DecodedFrame decode_frame(std::string_view bytes, uint32_t max_payload) {
  if (bytes.size() < 8) return {DecodedFrame::Status::Partial};
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    // Without the unsigned char step, a byte such as 0xC8 could sign-extend and set the higher
    // bits of v.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
  };
  uint32_t opcode = u32(0), length = u32(4);
  if (length > max_payload) return {DecodedFrame::Status::TooLarge, opcode};
  // At least 8 bytes are present here, so the subtraction can't wrap. With length 12, 19 bytes are
  // Partial and 20 are Whole.
  if (bytes.size() - 8 < length) return {DecodedFrame::Status::Partial, opcode};
  return {DecodedFrame::Status::Whole, opcode, bytes.substr(8, length), 8 + size_t{length}};
}

bool is_json_text(std::string_view payload) { return valid_utf8(payload) && nlohmann::json::accept(payload); }

bool is_reply_to(std::string_view payload, std::string_view nonce) {
  if (!valid_utf8(payload)) return false;
  // With exceptions off, malformed text gives a discarded value, which the object test turns away.
  auto reply = nlohmann::json::parse(payload, nullptr, false);
  if (!reply.is_object()) return false;
  auto it = reply.find("nonce");
  return it != reply.end() && it->is_string() && it->get_ref<const std::string&>() == nonce;
}

PeerUser peer_user(uint32_t peer_uid, uint32_t our_uid) {
  return peer_uid == our_uid ? PeerUser::Same : PeerUser::Other;
}

}  // namespace lumora::discord
