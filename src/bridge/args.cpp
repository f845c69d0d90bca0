/*
 * Looks up command arguments in a call's payload and words the errors for bad ones. Both getters
 * go through lookup and differ only in how they treat an absent or null value.
 */
#include <string>

#include "bridge/call.h"

namespace lumora::bridge {
namespace {

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

// Three outcomes: an error for a bytes payload, nullptr for an absent key or a non-object,
// otherwise a pointer into the payload, valid only while the payload lives unchanged.
Result<const nlohmann::json*> lookup(const Payload& payload, std::string_view cmd, std::string_view key) {
  if (std::holds_alternative<Bytes>(payload))
    return Error{cat({"command ", cmd, " expected a value for key ", key,
                      " but the IPC call used a bytes payload"})};
  const auto& json = std::get<nlohmann::json>(payload);
  if (json.is_object()) {
    auto it = json.find(std::string(key));
    if (it != json.end()) return &*it;
  }
  return static_cast<const nlohmann::json*>(nullptr);
}

}  // namespace

Result<const nlohmann::json*> required_arg(const Payload& payload, std::string_view cmd, std::string_view key) {
  auto found = lookup(payload, cmd, key);
  // A JSON null is a found value, not a null pointer, so it passes.
  if (found.ok() && *found == nullptr) return Error{cat({"command ", cmd, " missing required key ", key})};
  return found;
}

Result<const nlohmann::json*> optional_arg(const Payload& payload, std::string_view cmd, std::string_view key) {
  auto found = lookup(payload, cmd, key);
  if (found.ok() && *found && (*found)->is_null()) return static_cast<const nlohmann::json*>(nullptr);
  return found;
}

std::string invalid_args(std::string_view cmd, std::string_view key, std::string_view reason) {
  return cat({"invalid args `", key, "` for command `", cmd, "`: ", reason});
}

}  // namespace lumora::bridge
