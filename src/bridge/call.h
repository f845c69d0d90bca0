// What a page call carries to a command and what goes back.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace lumora {
class App;
}

namespace lumora::bridge {

using Bytes = std::vector<uint8_t>;
// A JSON value, or raw bytes when the page sent an ArrayBuffer or typed array.
using Payload = std::variant<nlohmann::json, Bytes>;

struct Reply {
  enum class Kind { Value, Bytes, Error };
  Kind kind = Kind::Value;
  nlohmann::json value;  // the value, or the error value for Kind::Error
  Bytes bytes;

  static Reply ok(nlohmann::json v = nullptr) { return {Kind::Value, std::move(v), {}}; }
  static Reply raw(Bytes b) { return {Kind::Bytes, nullptr, std::move(b)}; }
  static Reply error(std::string text) { return {Kind::Error, std::move(text), {}}; }
};

// One-shot: a command answers exactly once.
using Responder = std::function<void(Reply)>;

enum class Handled { Yes, No };
// Called on the GUI thread for every call the access tables let through.
// Handled::No means "not a command of ours"; the responder is then unused.
using CommandHandler = std::function<Handled(App&, std::string_view cmd, const Payload&, Responder&)>;

// Argument lookup with the bridge's error texts.
// required: "command <cmd> missing required key <key>" when absent; a null
//   value is returned as is, for the decoder to judge.
// optional: nullptr when absent or null.
// A payload that is not a JSON object has no keys.
// Bytes payload: "command <cmd> expected a value for key <key> but the IPC call used a bytes payload".
Result<const nlohmann::json*> required_arg(const Payload& payload, std::string_view cmd, std::string_view key);
Result<const nlohmann::json*> optional_arg(const Payload& payload, std::string_view cmd, std::string_view key);
// "invalid args `<key>` for command `<cmd>`: <reason>"
std::string invalid_args(std::string_view cmd, std::string_view key, std::string_view reason);

}  // namespace lumora::bridge
