// Parsing arbitrary bytes never crashes, and a parsed URL's serialisation
// parses back to the same serialisation (with and without a base URL).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/url.h"
#include "platform/url_pattern.h"

namespace {

using lumora::Url;

void check_round_trip(const Url& url, std::string_view input) {
  const std::string href = url.href();
  auto again = Url::parse(href);
  if (!again || again->href() != href) {
    std::fprintf(stderr, "unstable: input [%.*s] -> [%s] -> %s\n", int(input.size()), input.data(), href.c_str(),
                 again ? again->href().c_str() : "failure");
    std::abort();
  }
  // The getters agree with the record on both sides.
  if (again->host() != url.host() || again->path() != url.path() || again->origin() != url.origin() ||
      again->search() != url.search() || again->hash() != url.hash() || again->port() != url.port())
    std::abort();
}

const Url& base(int which) {
  static const Url bases[] = {*Url::parse("https://user:pass@lumora.example:8443/a/b/c?q=1#f"),
                              *Url::parse("file:///C:/dir/file"), *Url::parse("lumora://auth/cb?x"),
                              *Url::parse("about:blank")};
  return bases[which];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = Url::parse(input)) check_round_trip(*url, input);
  if (size > 0) {
    if (auto url = Url::parse(input.substr(1), &base(data[0] & 3))) check_round_trip(*url, input);
  }
  (void)lumora::parse_form_urlencoded(input);
  if (auto pattern = lumora::UrlPattern::compile(input, "https://lumora.example/")) (void)pattern->test(input);
  return 0;
}
