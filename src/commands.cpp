/*
 * Binds the command dispatcher to the running app. The enqueue lambda holds app by reference and
 * looks up Presence only when called, so commands that queue nothing never touch it.
 */
#include "commands.h"

#include "app.h"
#include "desktop/opener.h"

namespace lumora {

bridge::Handled handle_command(App& app, std::string_view cmd, const bridge::Payload& payload,
                               bridge::Responder& respond) {
  CommandServices services{
      .enqueue = [&app](PresenceRequest r) { app.state().get<Presence>().enqueue(std::move(r)); },
      .open_url = [](std::string_view url) { return open_url(url); },
      .service_origin = app.config().service_origin,
  };
  return dispatch_command(services, cmd, payload, respond);
}

}  // namespace lumora
