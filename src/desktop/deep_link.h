// Deep links as data: which launch carries a link, the code in a login
// link, and the intake that announces accepted links to its listeners.
// No GTK in here.
#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// The link carried by argv (program path first), serialised, when argv
// holds exactly one argument and it is an absolute URL of one of schemes.
std::optional<std::string> launch_link(const std::vector<std::string>& argv, const std::vector<std::string>& schemes);

// The value of the first "code" pair of a form-urlencoded query.
std::optional<std::string> read_code(std::string_view query);

// At most 100 bytes of ASCII letters, digits, '-' and '_'.
bool is_acceptable_code(std::string_view code);

// The desktop-login page for a code, when the code is acceptable.
std::optional<std::string> desktop_login_url(std::string_view service_origin, std::string_view code);

// The intake ("deep-link://new-url"): from the facility's initialisation
// on it knows the desktop schemes it accepts, and hands each accepted link
// to every listener, as a list of URLs, on the calling thread before
// take_launch_arguments returns. Any thread.
class DeepLinkIntake {
 public:
  using Listener = std::function<void(const std::vector<std::string>& urls)>;

  void init(std::vector<std::string> schemes);
  void listen(Listener listener);
  // Offers argv; ignored before init.
  void take_launch_arguments(const std::vector<std::string>& argv);

 private:
  std::mutex mutex_;
  std::optional<std::vector<std::string>> schemes_;
  std::vector<Listener> listeners_;
};

}  // namespace lumora
