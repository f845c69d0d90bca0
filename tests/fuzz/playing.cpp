// The presence command's argument as the page sends it: any JSON text
// reaches the `Playing` decoder and the argument lookup of all three
// commands, which must answer exactly once; a decoded track goes on to the
// Discord activity and frame.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "fuzz_input.h"
#include "presence/activity.h"
#include "presence/discord_ipc.h"
#include "presence/playing.h"

namespace {

using lumora::bridge::Payload;

void dispatch_all(const Payload& payload) {
  lumora::CommandServices services{
      .enqueue = [](lumora::PresenceRequest) {},
      .open_url = [](std::string_view) -> lumora::Result<void> { return {}; },
      .service_origin = "https://lumora.example",
  };
  for (const char* cmd : {"presence", "clear_presence", "open_login"}) {
    int answers = 0;
    lumora::bridge::Responder respond = [&](lumora::bridge::Reply) { ++answers; };
    if (lumora::dispatch_command(services, cmd, payload, respond) != lumora::bridge::Handled::Yes || answers != 1)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = lumora::fuzz::as_text(data, size);
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    dispatch_all(Payload{lumora::bridge::Bytes(data, data + size)});
    return 0;
  }
  (void)lumora::describe_found(value);
  (void)lumora::decode_string(value);
  (void)lumora::decode_optional_string(value);
  if (auto playing = lumora::decode_playing(value)) {
    auto activity = lumora::build_activity(*playing, 1700000000, "https://lumora.example");
    (void)lumora::discord::set_activity_payload(activity, 4242, lumora::discord::Nonce{});
  }
  dispatch_all(Payload{value});
  dispatch_all(Payload{nlohmann::json{{"playing", value}, {"provider", value}, {"nonce", value}}});
  return 0;
}
