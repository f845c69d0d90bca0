// What a page's notification shows on the desktop, and how many reach it.
#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "page/downloads.h"
#include "platform/origin.h"
#include "platform/rate_window.h"

namespace lumora {

// What a notification service can sensibly show: a title fits a line or
// two, a body a short paragraph.
inline constexpr std::size_t kMaxTitleChars = 200;
inline constexpr std::size_t kMaxBodyChars = 1000;

// Pure: text cut to at most max characters (code points), the last of them
// an ellipsis when it was cut; a UTF-8 sequence is never split.
std::string cut_to_characters(std::string_view text, std::size_t max);

// Pure: a page's notification as the desktop's notification service gets
// it: its title and body cut to their bounds, as plain text. Services read
// the body, and some the title, as markup; escaped, the page's tags and
// entities show as the page wrote them, and a link in them is never one.
DesktopNotice page_notice(std::string_view title, std::string_view body);

// The page a notification comes from, by the origin the window shows: the
// service's, our local page's, or any other (WebKit grants only the first
// two, but a notice their page sent just before the window left it arrives
// after).
enum class NoticeSource { Service, Local, Other };

// Pure: the source of a notice shown while the window shows page_uri.
NoticeSource notice_source(std::string_view page_uri, const Origin& service);

// Pure: which page notifications go to the desktop. Each source sends at
// most kRateLimit within kRatePeriod: a music page tells of a track or two
// at a time, and a flood reaches the desktop at a pace a person can read.
// All sources together keep at most kMaxWaiting waiting for the service's
// answer: the bus refuses a connection more than a fixed number of waiting
// calls (dbus-daemon's default is 128), and the program's own notices and
// calls must never find that number used up by a page's.
class PageNoticeGate {
 public:
  using Clock = RateWindow::Clock;
  static constexpr std::size_t kRateLimit = 5;
  static constexpr Clock::duration kRatePeriod = std::chrono::seconds(10);
  static constexpr std::size_t kMaxWaiting = 8;

  enum class Verdict { Send, TooMany, TooManyWaiting };
  struct Decision {
    Verdict verdict;
    // A dropped notice is logged once per burst: its first drop says so,
    // and the next notice of that source that is sent, ending the burst,
    // counts the drops.
    std::optional<std::string> log_line;
  };

  // Whether a notice of source shown at now goes to the service; one that
  // does waits for its answer until answered().
  Decision decide(NoticeSource source, Clock::time_point now);
  // The service answered a notice that was sent, or its call failed.
  void answered();

 private:
  struct Source {
    RateWindow window{kRateLimit, kRatePeriod};
    std::size_t dropped = 0;  // in the burst going on
  };
  std::array<Source, 3> sources_;
  std::size_t waiting_ = 0;
};

}  // namespace lumora
