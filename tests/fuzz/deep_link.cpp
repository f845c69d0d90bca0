// A lumora:// link from the command line, through the intake and the login
// query: whatever the link, the page the window is sent to is the service's
// desktop-login page carrying exactly the code the link held.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "desktop/deep_link.h"
#include "fuzz_input.h"
#include "platform/url.h"

namespace {

constexpr std::string_view kOrigin = "https://lumora.example";

void follow(const std::string& link) {
  auto url = lumora::Url::parse(link);
  if (!url || url->scheme() != "lumora" || !url->query()) return;
  auto code = lumora::read_code(*url->query());
  if (!code) return;
  auto target = lumora::desktop_login_url(kOrigin, *code);
  if (!target) {
    if (lumora::is_acceptable_code(*code)) std::abort();
    return;
  }
  auto page = lumora::Url::parse(*target);
  if (!page || page->origin() != kOrigin || page->pathname() != "/auth/desktop" || !page->query() ||
      lumora::read_code(*page->query()) != *code)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = lumora::fuzz::parts(lumora::fuzz::as_text(data, size));
  std::vector<std::string> argv{"/usr/bin/lumora"};
  argv.insert(argv.end(), parts.begin(), parts.end());
  if (auto link = lumora::launch_link(argv, {"lumora"})) follow(*link);
  // The query alone, as the handler reads it.
  if (auto code = lumora::read_code(parts[0])) (void)lumora::desktop_login_url(kOrigin, *code);
  return 0;
}
