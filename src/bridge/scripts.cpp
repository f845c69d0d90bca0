/*
 * Builds the list of JavaScript texts for a webview by filling placeholders in embedded sources,
 * and derives the origin lists that go with them. page_scripts writes its origins into the
 * transport script as a JSON array, while user_script_patterns turns such origins into URL
 * patterns. The functions share no state, so each result depends on the arguments and the embedded
 * constants alone.
 */
#include "bridge/scripts.h"

#include "app/embedded.h"
#include "bridge/access_table.h"
#include "bridge/ipc_request.h"
#include "platform/text.h"

namespace lumora::bridge {

namespace {

// The JSON form brings its own quotes and escapes, so a label a"b goes in as "a\"b" and cannot end
// the literal early.
std::string literal(std::string_view text) { return json_text(std::string(text)); }

}  // namespace

std::vector<std::string> page_scripts(std::string_view invoke_key, const std::vector<std::string>& key_origins,
                                      std::string_view window_label, std::string_view webview_label,
                                      const std::vector<std::string>& component_scripts) {
  std::vector<std::string> scripts{
      std::string(embedded::marker_js),
      replace_all(replace_all(std::string(embedded::transport_js), "__LUMORA_INVOKE_KEY__", literal(invoke_key)),
                  "__LUMORA_KEY_ORIGINS__", json_text(nlohmann::json(key_origins))),
      replace_all(replace_all(std::string(embedded::metadata_js), "__LUMORA_WINDOW_LABEL__", literal(window_label)),
                  "__LUMORA_WEBVIEW_LABEL__", literal(webview_label)),
      std::string(embedded::call_layer_js),
      std::string(embedded::path_js),
      std::string(embedded::events_js),
  };
  scripts.insert(scripts.end(), component_scripts.begin(), component_scripts.end());
  return scripts;
}

std::vector<std::string> key_origins(std::string_view service_origin) {
  std::vector<std::string> origins;
  // A service origin that does not parse is left out without an error, and the list then holds
  // kLocalOrigin alone.
  if (auto url = Url::parse(service_origin)) origins.push_back(url->origin());
  origins.emplace_back(kLocalOrigin);
  return origins;
}

std::vector<std::string> user_script_patterns(const std::vector<std::string>& origins) {
  std::vector<std::string> patterns;
  // An origin that does not parse or has no host gives no pattern, so the result can be shorter
  // than the input.
  for (const auto& origin : origins)
    if (auto url = Url::parse(origin); url && url->has_host())
      patterns.push_back(url->scheme() + "://" + url->host() + "/*");
  return patterns;
}

}  // namespace lumora::bridge
