// The start page, decoded once, for every path.
#include "bridge/local_assets_gtk.h"

#include <webkit2/webkit2.h>

#include <map>

#include "app/app_gtk.h"
#include "app/config.h"
#include "bridge/access_table.h"
#include "bridge/local_assets.h"

namespace lumora::bridge {

namespace {

// Owned by the scheme's registration on the context.
struct Assets {
  // Keeps only the table's address, so the vector must outlive the scheme's registration.
  explicit Assets(const std::vector<LocalAsset>& t) : table(&t) {}
  // A copy would release the same GBytes a second time.
  Assets(const Assets&) = delete;
  ~Assets() {
    // An entry is null when its asset was asked for but could not be decoded.
    for (auto& [asset, bytes] : decoded)
      if (bytes) g_bytes_unref(bytes);
  }
  const std::vector<LocalAsset>* table;
  // Keyed by the asset's address, so the table must not be resized or reordered while the scheme
  // is in use. Paths that fall back to the same asset share one entry.
  std::map<const LocalAsset*, GBytes*> decoded;  // owned
};

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* assets = static_cast<Assets*>(data);
  const LocalAsset* asset = find_local_asset(webkit_uri_scheme_request_get_path(request) ?: "/", *assets->table);
  if (!asset) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset");
    return webkit_uri_scheme_request_finish_error(request, error);
  }
  // The reference leads into the map, and a new entry starts as null. Assigning to it below fills
  // the cache; after a failed decode it stays null, so the next request tries again.
  GBytes*& bytes = assets->decoded[asset];
  if (!bytes) {
    auto html = brotli_decode(asset->compressed);
    if (!html) {
      g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, html.error().c_str());
      return webkit_uri_scheme_request_finish_error(request, error);
    }
    // g_bytes_new copies the data, which is needed because html ends with this block.
    bytes = g_bytes_new(html->data(), html->size());
  }
  // The stream takes its own reference to bytes, so releasing the stream leaves the cached entry
  // intact.
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, "text/html");
  // No content security policy: the page is ours and static.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "text/html");
  // The response takes ownership of headers here, which is why they are not freed in this
  // function.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

// config is kept by address through its local_assets, so it has to live as long as the context's
// registration. The Assets object itself is deleted by the callback passed along with it.
void register_asset_scheme(WebKitWebContext* context, const ShellConfig& config) {
  const std::string scheme(kLocalScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_asset_request, new Assets(config.local_assets),
                                         [](gpointer assets) { delete static_cast<Assets*>(assets); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Counting as secure keeps an https page's requests to this scheme from being treated as mixed
  // content.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace lumora::bridge
