// The commands' arguments as the page sends them: any JSON text reaches the
// `Playing` decoder and the string decoders, and a decoded track goes on to
// the Discord activity and frame. (The argument lookup itself is glue, in
// bridge/commands_gtk.cpp, beyond the core this target links.)
#include <cstdint>
#include <nlohmann/json.hpp>

#include "fuzz_input.h"
#include "presence/activity.h"
#include "presence/discord_ipc.h"
#include "presence/playing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto text = lumora::fuzz::as_text(data, size);
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return 0;
  }
  (void)lumora::describe_found(value);
  (void)lumora::decode_string(value);
  (void)lumora::decode_optional_string(value);
  if (auto playing = lumora::decode_playing(value)) {
    auto activity = lumora::build_activity(*playing, 1700000000, "https://lumora.example");
    (void)lumora::discord::set_activity_payload(activity, 4242, lumora::discord::Nonce{});
  }
  return 0;
}
