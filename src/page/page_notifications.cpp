#include "page/page_notifications.h"

#include <string>

#include "bridge/access_table.h"
#include "platform/text.h"
#include "platform/url.h"

namespace lumora {

namespace {

constexpr std::string_view kEllipsis = "…";

// Where character n of text starts, npos when text has no more than n. A
// character is a lead byte and its continuation bytes, at most four bytes in
// all, so that text that is not UTF-8 is cut as surely.
std::size_t start_of_character(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  std::size_t length = 0;  // of the character being read
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool continues = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    if (continues && length > 0 && length < 4) {
      ++length;
      continue;
    }
    if (seen++ == n) return i;
    length = 1;
  }
  return std::string_view::npos;
}

std::string_view source_name(NoticeSource source) {
  switch (source) {
    case NoticeSource::Service: return "the service";
    case NoticeSource::Local: return "the local page";
    case NoticeSource::Other: break;
  }
  return "another page";
}

}  // namespace

std::string cut_to_characters(std::string_view text, std::size_t max) {
  if (max == 0) return {};
  if (start_of_character(text, max) == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, start_of_character(text, max - 1))) + std::string(kEllipsis);
}

DesktopNotice page_notice(std::string_view title, std::string_view body) {
  // Cut before escaping: an entity is never cut in half, and the bounds are
  // what the user reads.
  return {markup_escaped(cut_to_characters(title, kMaxTitleChars)),
          markup_escaped(cut_to_characters(body, kMaxBodyChars))};
}

NoticeSource notice_source(std::string_view page_uri, const Origin& service) {
  if (service.contains(page_uri)) return NoticeSource::Service;
  // The URL Standard gives our page's scheme an opaque origin, which equals
  // nothing: the bridge's rule for the local origin tells it.
  auto url = Url::parse(page_uri);
  if (url && bridge::call_origin_of(*url).kind == bridge::CallOrigin::Kind::Local) return NoticeSource::Local;
  return NoticeSource::Other;
}

PageNoticeGate::Decision PageNoticeGate::decide(NoticeSource source, Clock::time_point now) {
  Source& from = sources_.at(static_cast<std::size_t>(source));
  if (from.window.allows(now) && waiting_ < kMaxWaiting) {
    from.window.record(now);
    ++waiting_;
    if (from.dropped == 0) return {Verdict::Send, std::nullopt};
    std::string line = "notifications of " + std::string(source_name(source)) + " sent again; " +
                       std::to_string(from.dropped) + " were dropped before";
    from.dropped = 0;
    return {Verdict::Send, std::move(line)};
  }
  const Verdict verdict = from.window.allows(now) ? Verdict::TooManyWaiting : Verdict::TooMany;
  if (from.dropped++ > 0) return {verdict, std::nullopt};
  std::string why = std::to_string(kMaxWaiting) + " wait for the service";
  if (verdict == Verdict::TooMany)
    why = "more than " + std::to_string(kRateLimit) + " within " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kRatePeriod).count()) + " s";
  return {verdict, "dropping notifications of " + std::string(source_name(source)) + ": " + why};
}

void PageNoticeGate::answered() {
  if (waiting_ > 0) --waiting_;
}

}  // namespace lumora
