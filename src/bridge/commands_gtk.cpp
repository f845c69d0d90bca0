/*
 * Runs the commands that the access check has let through. run_command picks a handler by name,
 * the handler decodes its arguments and acts, and its Result becomes the single reply. Handlers
 * that open something on the user's screen also need a recent user activation, which they check
 * after everything else that can fail beforehand.
 */
#include "bridge/commands_gtk.h"

#include <glib.h>

#include "app/app_gtk.h"
#include "desktop/opener_gtk.h"
#include "media/mpris_gtk.h"
#include "page/page_dialogs_gtk.h"
#include "page/user_activation.h"
#include "page/user_activation_gtk.h"
#include "presence/presence.h"

namespace lumora {

namespace {

using bridge::Payload;
using bridge::Reply;
using nlohmann::json;

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

// The value under key; nullptr when absent. A payload that is not a JSON
// object has no keys; a bytes payload has no values at all.
Result<const json*> lookup(const Payload& payload, std::string_view cmd, std::string_view key) {
  if (std::holds_alternative<bridge::Bytes>(payload))
    return Error{cat({"command ", cmd, " expected a value for key ", key, " but the IPC call used a bytes payload"})};
  const auto& value = std::get<json>(payload);
  if (value.is_object())
    if (auto it = value.find(std::string(key)); it != value.end()) return &*it;
  return static_cast<const json*>(nullptr);
}

// A null value is returned as is, for the decoder to judge.
Result<const json*> required_arg(const Payload& payload, std::string_view cmd, std::string_view key) {
  LUMORA_TRY_ASSIGN(found, lookup(payload, cmd, key));
  // Only an absent key is an error here.
  if (!found) return Error{cat({"command ", cmd, " missing required key ", key})};
  return found;
}

// nullptr when absent or null.
Result<const json*> optional_arg(const Payload& payload, std::string_view cmd, std::string_view key) {
  LUMORA_TRY_ASSIGN(found, lookup(payload, cmd, key));
  return found && found->is_null() ? nullptr : found;
}

// The decoder's reason in the bridge's wording for a bad argument.
template <class T>
Result<T> decoded(Result<T> value, std::string_view cmd, std::string_view key) {
  // Adds the key and command to the decoder's bare reason, so the page can tell which argument was
  // bad.
  if (!value) return Error{cat({"invalid args `", key, "` for command `", cmd, "`: ", value.error()})};
  return value;
}

// Decoding comes before enqueue, so a bad argument leaves the presence queue untouched. Success
// means the request was queued, not that it has been shown.
Result<void> presence(App& app, const Payload& payload) {
  LUMORA_TRY_ASSIGN(arg, required_arg(payload, "presence", "playing"));
  LUMORA_TRY_ASSIGN(playing, decoded(decode_playing(*arg), "presence", "playing"));
  app.presence().enqueue(PresenceRequest::show(std::move(playing)));
  return {};
}

Result<void> clear_presence(App& app) {
  app.presence().enqueue(PresenceRequest::clear());
  return {};
}

// Takes the whole JSON value as the report, not one key of it, and passes it on as text.
Result<void> media_report(App& app, const Payload& payload) {
  if (std::holds_alternative<bridge::Bytes>(payload)) return Error{"command media_report takes a JSON value"};
  report_media(app, std::get<json>(payload).dump());
  return {};
}

Result<void> print_page(App& app) {
  auto* activation = user_activation_of(app.main_webview());
  // A missing activation object is refused just like a missing press, so the dialog never opens
  // without one.
  if (!activation || !activation->consume(UserActivation::Clock::now())) {
    g_debug("print dialog refused: no user activation");
    return Error{std::string(kPrintNeedsActivation)};
  }
  show_print_dialog(app.main_webview());
  return {};
}

// Arguments and provider are checked before the activation is consumed, so a call that fails on
// them does not use up the user's press.
Result<void> open_login(App& app, const Payload& payload) {
  LUMORA_TRY_ASSIGN(provider_arg, required_arg(payload, "open_login", "provider"));
  LUMORA_TRY_ASSIGN(provider, decoded(decode_string(*provider_arg), "open_login", "provider"));
  LUMORA_TRY_ASSIGN(nonce_arg, optional_arg(payload, "open_login", "nonce"));
  std::optional<std::string> nonce;
  // An absent or null nonce stays empty. One that is not a string fails the call, while a string
  // of the wrong length or characters is left out by login_url.
  if (nonce_arg) {
    LUMORA_TRY_ASSIGN(text, decoded(decode_string(*nonce_arg), "open_login", "nonce"));
    nonce = std::move(text);
  }
  LUMORA_TRY_ASSIGN(url, login_url(app.config().service_origin, provider, nonce));
  auto* activation = user_activation_of(app.main_webview());
  // Consumed just before the browser is opened; if open_url then fails, the press has already been
  // spent.
  if (!activation || !activation->consume(UserActivation::Clock::now()))
    return Error{std::string(kLoginNeedsActivation)};
  return open_url(url);
}

}  // namespace

// Answers before it returns, on both paths. clear_presence and print_page are not given the
// payload, so whatever arguments the page sent them are ignored.
void run_command(App& app, std::string_view cmd, const Payload& payload, const bridge::Responder& respond) {
  auto command = find_command(cmd);
  if (!command) return respond(Reply::error(cat({"Command ", cmd, " not found"})));
  // Starts out as success, the same value handlers return with {}. A new Command without a case
  // below would therefore be answered as done although nothing ran.
  Result<void> done;
  switch (*command) {
    case Command::Presence: done = presence(app, payload); break;
    case Command::ClearPresence: done = clear_presence(app); break;
    case Command::OpenLogin: done = open_login(app, payload); break;
    case Command::MediaReport: done = media_report(app, payload); break;
    case Command::PrintPage: done = print_page(app); break;
  }
  // Success carries a JSON null as its value; a failure carries the handler's error text.
  respond(done ? Reply::ok() : Reply::error(done.error()));
}

}  // namespace lumora
