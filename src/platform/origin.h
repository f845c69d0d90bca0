// The one way origins are compared: parsed and serialised once, so that
// "HTTPS://Host:443" and "https://host" are the same origin everywhere.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/url.h"

namespace lumora {

// Pure. A tuple origin (scheme, host, port) as the URL Standard serialises
// it: scheme and host lower-cased, the scheme's default port dropped. Opaque
// origins (data:, about:, a bad URL) are no Origin: they equal nothing.
class Origin {
 public:
  // The origin of a URL or of an origin's text; nullopt when opaque or unparsable.
  static std::optional<Origin> parse(std::string_view url);
  static std::optional<Origin> of(const Url& url);

  // "scheme://host[:port]".
  const std::string& text() const { return text_; }
  bool operator==(const Origin&) const = default;

  // Whether url (any URL text) is of this origin; false for opaque or bad ones.
  bool contains(std::string_view url) const;

 private:
  explicit Origin(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Pure: whether setting, a configured origin, is written exactly as Origin
// serialises it, so that no comparison can depend on how it was spelled.
bool origin_is_normalised(std::string_view setting);

}  // namespace lumora
