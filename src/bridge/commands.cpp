/*
 * Maps command names to the enum and builds the login address, with no toolkit calls. A nonce
 * reaches the address only after nonce_usable accepts it.
 */
#include "bridge/commands.h"

#include <algorithm>

namespace lumora {

std::optional<Command> find_command(std::string_view name) {
  if (name == "clear_presence") return Command::ClearPresence;
  if (name == "open_login") return Command::OpenLogin;
  if (name == "presence") return Command::Presence;
  if (name == "media_report") return Command::MediaReport;
  if (name == "print_page") return Command::PrintPage;
  return std::nullopt;
}

bool nonce_usable(std::string_view nonce) {
  // Ranges are spelled out so the result does not depend on the locale.
  auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  return nonce.size() >= 20 && nonce.size() <= 64 && std::all_of(nonce.begin(), nonce.end(), allowed);
}

Result<std::string> login_url(std::string_view service_origin, std::string_view provider,
                              std::optional<std::string_view> nonce) {
  if (provider != "google") return Error{"login desconhecido"};
  std::string url = std::string(service_origin) + "/auth/google?desktop=1";
  // The nonce is appended unescaped, which the allowed characters permit. One of 19 characters is
  // left out and login still proceeds.
  if (nonce && nonce_usable(*nonce)) url += "&n=" + std::string(*nonce);
  return url;
}

}  // namespace lumora
