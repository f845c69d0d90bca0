// WHATWG URL Standard: parsing, serialising, origins, and the
// application/x-www-form-urlencoded parser. No GTK in here.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumora {

// A parsed URL record (URL Standard §4.1). Strings are UTF-8.
class Url {
 public:
  // The basic URL parser with no state override; nullopt is failure.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  std::string href() const;    // the URL serializer
  std::string origin() const;  // serialised origin; "null" when opaque

  // Components as the URL Standard stores them.
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  bool has_host() const { return host_.has_value(); }
  // The host serializer's output: "example.com", "1.2.3.4", "[::1]", or ""
  // for an empty host; empty too when there is no host (see has_host()).
  std::string host() const { return host_.value_or(""); }
  std::optional<uint16_t> port() const { return port_; }
  std::string path() const { return path_; }  // the URL path serializer
  bool has_opaque_path() const { return opaque_path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  bool is_special() const;

  // The URL API's getters (URL Standard §6.1).
  std::string protocol() const { return scheme_ + ":"; }
  std::string host_with_port() const;  // API "host"
  std::string hostname() const { return host(); }
  std::string port_text() const;  // API "port"
  std::string pathname() const { return path(); }
  std::string search() const;
  std::string hash() const;

 private:
  friend class UrlParser;
  friend class UrlPattern;  // reads the components without copies
  std::string scheme_, username_, password_;
  std::optional<std::string> host_;  // serialised host
  std::optional<uint16_t> port_;
  // The path as the path serializer writes it: "/seg/seg", or the opaque path.
  std::string path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_, fragment_;
};

// application/x-www-form-urlencoded parser (URL Standard §5.1): name/value pairs,
// '+' as space, percent-decoded, invalid UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);

// Domain to ASCII (URL Standard §3.5) with beStrict false; nullopt is failure.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace lumora
