// URL Pattern Standard, for patterns made of literal text and the "*"
// wildcard in each component. Anything else fails to compile.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/url.h"

namespace lumora {

class UrlPattern {
 public:
  // Compiles a constructor string such as "https://example.com/*"; base_url
  // is an optional base for relative patterns.
  static Result<UrlPattern> compile(std::string_view pattern, std::string_view base_url = {});
  // The URL Pattern "test" algorithm for an already-parsed URL.
  bool test(const Url& url) const;
  bool test(std::string_view input) const;

  UrlPattern(const UrlPattern&) = default;
  UrlPattern& operator=(const UrlPattern&) = default;
  ~UrlPattern();

  struct Compiled;  // per-component matchers

 private:
  explicit UrlPattern(std::shared_ptr<const Compiled> c) : c_(std::move(c)) {}
  std::shared_ptr<const Compiled> c_;
};

}  // namespace lumora
