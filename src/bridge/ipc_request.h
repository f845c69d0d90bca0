// The call transport's requests and answers as plain values: header
// checks, response tables and the fallback message. No WebKit in here.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/call.h"
#include "platform/result.h"
#include "platform/text.h"
#include "platform/url.h"

namespace lumora::bridge {

inline constexpr std::string_view kCallbackHeader = "Lumora-Callback";
inline constexpr std::string_view kErrorHeader = "Lumora-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Lumora-Invoke-Key";
inline constexpr std::string_view kResponseHeader = "Lumora-Response";
inline constexpr std::string_view kFallbackKeyField = "__invokeKey";
// The origin of the document that posted a fallback message, taken by our
// script before any page script ran; it travels with the key.
inline constexpr std::string_view kFallbackOriginField = "__origin";

// Larger bodies are refused unread: no page call needs more.
inline constexpr size_t kMaxBodySize = 16u << 20;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  int status = 200;
  Headers headers;
  std::string body;
  std::string_view content_type() const;  // "" when absent
};

enum class BodyKind { Json, Bytes };

// A POST whose headers passed the checks.
struct CallRequest {
  std::string cmd;
  Url origin;
  uint32_t callback = 0;
  uint32_t error = 0;
  std::string key;
  BodyKind body = BodyKind::Json;
};

// OPTIONS gets the preflight answer, any method but POST gets 405;
// nullopt for POST.
std::optional<HttpResponse> answer_method(std::string_view method);

// The header checks of a POST, with the texts the page sees on failure.
// Header names match case-insensitively.
Result<CallRequest> check_request(std::string_view uri, const Headers& headers);

// The command name from "ipc://localhost/<percent-encoded name>".
Result<std::string> command_from_uri(std::string_view uri);

// The body as the command's arguments.
Result<Payload> decode_body(BodyKind kind, std::string body);

HttpResponse malformed(std::string text);         // 500, text/plain
HttpResponse reply_response(const Reply& reply);  // 200 with the result kind

// The fallback transport's message, posted as JSON text.
struct FallbackCall {
  std::string cmd;
  uint32_t callback = 0;
  uint32_t error = 0;
  nlohmann::json payload;
  std::optional<std::string> key;     // absent or not a string: nullopt
  std::optional<std::string> origin;  // the same
};
// Fails when the text is not an object with a string cmd and two ids;
// such a message cannot be answered.
Result<FallbackCall> parse_fallback(std::string_view text);

// The script that delivers a reply through the page's runCallback.
std::string run_callback_script(uint32_t callback, uint32_t error, const Reply& reply);

}  // namespace lumora::bridge
