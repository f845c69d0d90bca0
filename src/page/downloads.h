// Where a download goes and what the user is told about it.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "page/user_activation.h"
#include "platform/origin.h"
#include "platform/rate_window.h"

namespace lumora {

// Pure: the folder for downloads: the user's XDG download folder when one is
// set, else "Downloads" in the home folder.
std::string download_folder(std::string_view xdg_download_dir, std::string_view home);

// Pure: a file name from what the server or the page suggests: its last path
// component, never empty, "." or "..".
std::string safe_file_name(std::string_view suggested);

// Pure: name itself when it is free, else the first free of "stem (1).ext",
// "stem (2).ext"...; nullopt when thousands are taken.
std::optional<std::string> free_file_name(std::string_view name, const std::function<bool(const std::string&)>& taken);

enum class DownloadOutcome { Saved, Failed };

// Pure: how a download WebKit calls finished really ended. A transfer cut
// short before the announced length (0: none announced) is a failure.
DownloadOutcome finished_outcome(std::uint64_t announced_length, std::uint64_t received);

struct DesktopNotice {
  std::string summary;
  std::string body;
};

// Pure: the notification that ends a download, in Brazilian Portuguese.
DesktopNotice download_notice(DownloadOutcome outcome, std::string_view file_name, std::string_view folder);

// Which document started a download, as far as the engine tells it in ways
// a page cannot forge: the request's Referer, else a blob: URL's own origin.
enum class Initiator { Service, Other, Unknown };

// Pure: the initiator of a download of url whose request carried referer
// (empty: none, as for data: URLs or a page that sends no Referer).
Initiator download_initiator(std::string_view referer, std::string_view url, const Origin& service);

// Pure: which downloads may start: only those of the service's own
// documents. One its document's gesture started takes the user's
// activation (one download per press, not one per key repeat); one
// without a gesture is automatic, at most kAutomaticLimit within
// kAutomaticWindow, as browsers ask before "multiple downloads". A download
// whose initiator is unknown needs the gesture and the activation; a frame
// of another origin gets nothing, whatever the user does in the service.
class DownloadGate {
 public:
  using Clock = UserActivation::Clock;
  static constexpr size_t kAutomaticLimit = 3;
  static constexpr auto kAutomaticWindow = std::chrono::minutes(1);

  enum class Verdict { User, Automatic, NotFromTheService, NoActivation, TooMany };

  Verdict decide(Initiator from, Gesture gesture, UserActivation& activation, Clock::time_point now);

 private:
  RateWindow automatic_{kAutomaticLimit, kAutomaticWindow};
};

// Pure: whether a response becomes a download rather than a page: the web
// view cannot show its type, or the server asks for it to be saved.
bool response_is_download(bool type_shown, std::string_view content_disposition);

}  // namespace lumora
