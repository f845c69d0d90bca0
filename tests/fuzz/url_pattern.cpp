// URL Pattern texts from the access tables: the compiler takes any
// constructor string or component init, and a compiled pattern matches any
// input without crashing. Input: NUL-separated parts; the first is the
// pattern string, the next up to eight the init's components, the last the
// URL tested against both.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "platform/url_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using lumora::UrlPattern;
  const auto parts = lumora::fuzz::parts(lumora::fuzz::as_text(data, size));
  const std::string& input = parts.back();

  for (std::string_view base : {std::string_view{}, std::string_view{"https://lumora.example/a/b"}}) {
    if (auto pattern = UrlPattern::compile(parts[0], base)) {
      (void)pattern->test(input);
      (void)pattern->test(input, "https://lumora.example/");
      for (int c = 0; c <= int(UrlPattern::Component::Hash); ++c) (void)pattern->pattern(UrlPattern::Component(c));
    }
  }

  lumora::UrlPatternInit init;
  std::optional<std::string>* fields[] = {&init.protocol, &init.username, &init.password, &init.hostname,
                                          &init.port,     &init.pathname, &init.search,   &init.hash};
  for (size_t i = 1; i + 1 < parts.size() && i <= std::size(fields); ++i)
    if (!parts[i].empty()) *fields[i - 1] = parts[i];
  if (auto pattern = UrlPattern::compile(init)) {
    (void)pattern->test(input);
    (void)pattern->test(init);
  }
  return 0;
}
