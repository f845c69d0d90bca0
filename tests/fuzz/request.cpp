// What a page puts on the wire: the request line and headers of the custom
// scheme's POST, its body, and the fallback transport's message text.
// Input: NUL-separated parts, the URI first, then "Name: value" headers;
// the whole input is also the body and the fallback message.
#include <cstdint>

#include "bridge/ipc_request.h"
#include "fuzz_input.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora::bridge;
  const auto text = lumora::fuzz::as_text(data, size);
  const auto parts = lumora::fuzz::parts(text);

  (void)answer_method(parts[0]);
  (void)command_from_uri(parts[0]);
  Headers headers;
  for (size_t i = 1; i < parts.size(); ++i) {
    const auto colon = parts[i].find(':');
    if (colon == std::string::npos)
      headers.emplace_back(parts[i], "");
    else
      headers.emplace_back(parts[i].substr(0, colon), parts[i].substr(colon + 1));
  }
  (void)check_request(parts[0], headers);

  for (BodyKind kind : {BodyKind::Json, BodyKind::Bytes}) {
    if (auto payload = decode_body(kind, std::string(text))) {
      if (auto* json = std::get_if<nlohmann::json>(&*payload)) (void)reply_response(Reply::ok(*json));
    } else {
      (void)malformed(payload.error());
    }
  }

  if (auto call = parse_fallback(text)) {
    (void)lumora::json_text(call->payload);
    (void)run_callback_script(call->callback, call->error, Reply::ok(call->payload));
    (void)run_callback_script(call->callback, call->error, Reply::error(call->cmd));
  }
  return 0;
}
