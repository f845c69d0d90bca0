// Both transports' calls go through one verdict; a page controls the whole
// call. Input: NUL-separated parts: method, URI, a key, the two labels and a
// page address, then "Name: value" headers; the whole input is also the
// fallback message. Each verdict must be one the transport can deliver.
#include <cstdint>
#include <cstdlib>

#include "bridge/call_verdict.h"
#include "fuzz_input.h"

namespace {

const lumora::bridge::AccessTable& table() {
  static const auto t = *lumora::bridge::program_access_table("https://lumora.example");
  return t;
}

// A call runs only as one of the page's three commands; a refusal may name any text the
// page sent as its command, even none.
void check(const lumora::bridge::CallVerdict& v) {
  using Kind = lumora::bridge::CallVerdict::Kind;
  if (v.kind == Kind::Run && v.cmd != "presence" && v.cmd != "clear_presence" && v.cmd != "open_login") std::abort();
  if (v.kind == Kind::Refused && !v.reply.value.is_string()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora::bridge;
  const auto text = lumora::fuzz::as_text(data, size);
  auto parts = lumora::fuzz::parts(text);
  parts.resize(std::max<size_t>(parts.size(), 6));
  const std::string& key = parts[2];
  const std::optional<Labels> view = parts[3] == "-" ? std::nullopt : std::optional<Labels>(Labels{parts[3], parts[4]});

  Headers headers;
  for (size_t i = 6; i < parts.size(); ++i) {
    const auto colon = parts[i].find(':');
    headers.emplace_back(parts[i].substr(0, colon), colon == std::string::npos ? "" : parts[i].substr(colon + 1));
  }
  check(decide_call(SchemeCall{parts[0], parts[1], headers}, view, key, table()));
  check(decide_call(MessageCall{text}, view, key, table()));
  check(decide_call(MessageCall{std::nullopt}, view, key, table()));
  (void)page_call_origin(parts[5]);
  return 0;
}
