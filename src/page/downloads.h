// Where a download goes and what the user is told about it.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// Pure: which downloads may start. One that a user's input started (an input
// younger than kActivationLife, which the download spends), or an automatic
// one of the service's own top document, at most kAutomaticLimit within
// kAutomaticWindow, as browsers ask before "multiple downloads". Nothing
// else: no frame of another origin, no page after the service's.
class DownloadGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kActivationLife = std::chrono::seconds(5);
  static constexpr size_t kAutomaticLimit = 3;
  static constexpr auto kAutomaticWindow = std::chrono::minutes(1);

  enum class Verdict { User, Automatic, NotFromTheService, TooMany };

  // A real input event reached the web view.
  void user_input(Clock::time_point now) { input_ = now; }

  // Whether a user's input is fresh enough to start a download.
  bool user_active(Clock::time_point now) const;

  // Whether a download may start now; from_service_top: the window's
  // committed document is of the service's origin.
  Verdict decide(bool from_service_top, Clock::time_point now);

 private:
  std::optional<Clock::time_point> input_;
  std::deque<Clock::time_point> automatic_;
};

// Pure: whether a response becomes a download rather than a page: the web
// view cannot show its type, or the server asks for it to be saved.
bool response_is_download(bool type_shown, std::string_view content_disposition);

}  // namespace lumora
