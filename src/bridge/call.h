// What a page call carries to a command and what goes back.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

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

}  // namespace lumora::bridge
