// URL Pattern Standard, for patterns made of literal text and the "*"
// wildcard in each component. Anything else fails to compile.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/url.h"

namespace lumora {

// A pattern or a URL given component by component (the standard's
// URLPatternInit); absent components take the standard's defaults.
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash, base_url;
};

class UrlPattern {
 public:
  // Compiles a constructor string such as "https://example.com/*"; base_url
  // is an optional base for relative patterns (empty: none).
  static Result<UrlPattern> compile(std::string_view pattern, std::string_view base_url = {});
  static Result<UrlPattern> compile(const UrlPatternInit& init);
  // The URL Pattern "test" algorithm for an already-parsed URL.
  bool test(const Url& url) const;
  bool test(std::string_view input) const;
  bool test(std::string_view input, std::string_view base_url) const;
  bool test(const UrlPatternInit& input) const;

  enum class Component { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };
  // A component's pattern in canonical form, e.g. "https" or "/*".
  const std::string& pattern(Component component) const;

  UrlPattern(const UrlPattern&) = default;
  UrlPattern& operator=(const UrlPattern&) = default;
  ~UrlPattern();

  struct Compiled;  // per-component matchers

 private:
  explicit UrlPattern(std::shared_ptr<const Compiled> c) : c_(std::move(c)) {}
  std::shared_ptr<const Compiled> c_;
};

}  // namespace lumora
