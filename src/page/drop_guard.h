// A drop never takes the window away from the service.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// Pure: the addresses a drag offers as text/uri-list (RFC 2483: one a line,
// "#" starts a comment) or as one URL, each as the URL serializer writes it,
// as WebKit writes the address it would load. What is no URL is left out.
std::vector<std::string> dropped_addresses(std::string_view uri_list);

// Whether WebKit gives the navigation a kind of its own (a link, a form,
// back or forward, a reload) or is a redirect: the load of a drop is none.
enum class PlainLoad { No, Yes };

// Pure. When the page does not take a drop itself, WebKit loads the first
// address dropped on the view in place of the page: a file: page that would
// carry the bridge, or any page the window may show. The addresses a drag
// offers are known while it is over the view, before anything is dropped; a
// plain load of one of them while the drag is over the view, or shortly
// after it left or was dropped, is that load. One such load is refused per
// drag; the page's own loads, its links included, go on.
class DropGuard {
 public:
  using Clock = std::chrono::steady_clock;
  // WebKit decides the drop's load within milliseconds of the drop; the
  // bound only keeps a stale drag from holding an address for long.
  static constexpr auto kAfterDrag = std::chrono::seconds(10);

  // A drag over the view offers these addresses; a drag that comes after
  // one that ended starts afresh.
  void offered(const std::vector<std::string>& addresses);

  // The drag left the view or was dropped on it (a drop leaves first).
  void ended(Clock::time_point now);

  // Whether a navigation to href of that kind is the drop's load; forgets
  // the drag once it is.
  bool is_drop_load(const std::string& href, PlainLoad plain, Clock::time_point now);

 private:
  std::vector<std::string> addresses_;
  bool over_ = false;
  std::optional<Clock::time_point> ended_;
};

}  // namespace lumora
