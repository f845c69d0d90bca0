/*
 * Maps a command name to its handler, decodes the arguments from the payload and answers with
 * success or the first error met. dispatch_command looks the name up before it touches respond, so
 * an unknown name leaves the responder unused. Effects go out through CommandServices: a presence
 * request is queued, or a login URL is built by login_url and opened.
 */
#include <algorithm>

#include "commands.h"

namespace lumora {
namespace {

using bridge::Reply;

Reply presence(const CommandServices& s, const bridge::Payload& payload) {
  auto arg = bridge::required_arg(payload, "presence", "playing");
  if (!arg) return Reply::error(arg.error());
  auto playing = decode_playing(**arg);
  if (!playing) return Reply::error(bridge::invalid_args("presence", "playing", playing.error()));
  // Success is answered as soon as enqueue returns; the reply does not say that the presence was
  // shown.
  s.enqueue(PresenceRequest::show(std::move(*playing)));
  return Reply::ok();
}

Reply open_login(const CommandServices& s, const bridge::Payload& payload) {
  auto provider_arg = bridge::required_arg(payload, "open_login", "provider");
  if (!provider_arg) return Reply::error(provider_arg.error());
  auto provider = decode_string(**provider_arg);
  if (!provider) return Reply::error(bridge::invalid_args("open_login", "provider", provider.error()));
  // Two layers to test: the outer one fails on a bad payload, the inner one is empty when the page
  // sent no nonce. A nonce that does not decode is an error here, while one that decodes but is
  // unusable is dropped later by login_url.
  auto nonce_arg = bridge::optional_arg(payload, "open_login", "nonce");
  if (!nonce_arg) return Reply::error(nonce_arg.error());
  std::optional<std::string> nonce;
  if (*nonce_arg) {
    auto decoded = decode_string(**nonce_arg);
    if (!decoded) return Reply::error(bridge::invalid_args("open_login", "nonce", decoded.error()));
    nonce = std::move(*decoded);
  }
  auto url = login_url(s.service_origin, *provider, nonce);
  if (!url) return Reply::error(url.error());
  // Only a failure to open is passed back; success says nothing about how the login itself ends.
  if (auto opened = s.open_url(*url); !opened) return Reply::error(opened.error());
  return Reply::ok();
}

}  // namespace

std::optional<Command> find_command(std::string_view name) {
  if (name == "clear_presence") return Command::ClearPresence;
  if (name == "open_login") return Command::OpenLogin;
  if (name == "presence") return Command::Presence;
  return std::nullopt;
}

bool nonce_usable(std::string_view nonce) {
  // The ranges are spelled out in ASCII so that the locale has no say in what passes.
  auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  // Both bounds are inclusive: 20 and 64 characters pass, 19 and 65 do not.
  return nonce.size() >= 20 && nonce.size() <= 64 && std::all_of(nonce.begin(), nonce.end(), allowed);
}

Result<std::string> login_url(std::string_view service_origin, std::string_view provider,
                              std::optional<std::string_view> nonce) {
  if (provider != "google") return Error{"login desconhecido"};
  // The origin is joined as it stands, so it must come without a trailing slash.
  std::string url = std::string(service_origin) + "/auth/google?desktop=1";
  if (nonce && nonce_usable(*nonce)) url += "&n=" + std::string(*nonce);
  return url;
}

bridge::Handled dispatch_command(const CommandServices& services, std::string_view cmd,
                                 const bridge::Payload& payload, bridge::Responder& respond) {
  auto command = find_command(cmd);
  if (!command) return bridge::Handled::No;
  switch (*command) {
    case Command::Presence:
      respond(presence(services, payload));
      break;
    case Command::ClearPresence:
      services.enqueue(PresenceRequest::clear());
      respond(Reply::ok());
      break;
    case Command::OpenLogin:
      respond(open_login(services, payload));
      break;
  }
  return bridge::Handled::Yes;
}

}  // namespace lumora
