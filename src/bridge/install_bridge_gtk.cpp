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

  // The main window is the only one the bridge serves. Documents of the
  // origins with a grant get the scripts with the key; every other top
  // document gets the same scripts without it, so its calls are refused.
  const auto origins = bridge::key_origins(app.config().service_origin);
  const auto patterns = bridge::user_script_patterns(origins);
  std::vector<const char*> list;
  list.reserve(patterns.size() + 1);
  for (const auto& p : patterns) list.push_back(p.c_str());
  list.push_back(nullptr);
  const auto add = [&](const std::vector<std::string>& sources, const char* const* allow, const char* const* block) {
    for (const auto& source : sources) {
      g_autoptr(WebKitUserScript) script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, block);
      webkit_user_content_manager_add_script(content, script);
    }
  };
  add(bridge::page_scripts(bridge::invoke_key(), origins, "main", "main", app.page_scripts()), list.data(), nullptr);
  add(bridge::page_scripts("", {}, "main", "main", app.page_scripts()), nullptr, list.data());
}

}  // namespace lumora
