// Interim stand-in so the shell links before the WHATWG parser lands; removed with it.
#include <glib.h>
#include "platform/url.h"
namespace lumora {
std::optional<Url> Url::parse(std::string_view input, const Url*) {
  g_autoptr(GUri) u = g_uri_parse(std::string(input).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!u) return std::nullopt;
  Url r; r.scheme_ = g_ascii_strdown(g_uri_get_scheme(u), -1);
  // g_ascii_strdown returns a newly allocated string, so it has to be released with g_free once
  // its text has been copied into host_.
  if (g_uri_get_host(u)) { char* h = g_ascii_strdown(g_uri_get_host(u), -1); r.host_ = h; g_free(h);}
  // GLib reports -1 when the URI has no port; port_ then stays empty, and href() and origin()
  // print none.
  if (g_uri_get_port(u) > 0) r.port_ = g_uri_get_port(u);
  // With a host, an empty path becomes "/", so a URI that ends at its host and one with a final
  // "/" give the same href().
  std::string p = g_uri_get_path(u); if (p.empty() && r.host_) p = "/"; r.path_ = {p};
  if (g_uri_get_query(u)) r.query_ = g_uri_get_query(u);
  return r;
}
std::string Url::href() const { std::string s = scheme_ + ":"; if (host_) { s += "//" + *host_; if (port_) s += ":" + std::to_string(*port_);} s += path_.empty()?"":path_[0]; if (query_) s += "?" + *query_; return s; }
std::string Url::origin() const { return scheme_ + "://" + host_.value_or("") + (port_ ? ":" + std::to_string(*port_) : ""); }
bool Url::is_special() const { return scheme_ == "http" || scheme_ == "https"; }
}
