#include "bridge/install_bridge_gtk.h"

#include <webkit2/webkit2.h>

#include "app/app_gtk.h"
#include "bridge/local_assets_gtk.h"
#include "bridge/scripts.h"
#include "bridge/transports_gtk.h"
#include "platform/fatal.h"

namespace lumora {

void install_bridge(App& app, WebKitWebContext* context, WebKitUserContentManager* content) {
  auto table = bridge::program_access_table(app.config().service_origin);
  if (!table) fatal(Failure::Setup, table.error());
  // The application holds it as long as the schemes that use it.
  auto state = std::make_shared<bridge::Bridge>(bridge::Bridge{app, std::move(*table)});
  app.set_bridge(state);

  bridge::register_ipc_scheme(context, *state);
  bridge::register_asset_scheme(context, app.config());
  bridge::register_fallback(content, *state);

  // The main window is the only one the bridge serves.
  for (const auto& source : bridge::page_scripts(bridge::invoke_key(), "main", "main", app.page_scripts())) {
    g_autoptr(WebKitUserScript) script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
  }
}

}  // namespace lumora
