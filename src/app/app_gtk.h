// The application object: start-up order, what the components hold, the
// GUI loop and exit.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/config.h"
#include "desktop/deep_link.h"
#include "platform/result.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace lumora {

namespace bridge {
struct Bridge;
}
class App;
class Indicator;
struct MediaPlayer;
class Presence;
struct SingleInstanceState;

// One start-up component; every member is optional.
struct Component {
  std::string name;
  std::function<Result<void>(App&)> init;  // runs while the application is built
  std::string page_script;                 // injected into every page after the bridge
  std::function<void(App&)> on_exit;       // runs on the exit event
};

class App {
 public:
  App(ShellConfig config, int argc, char** argv);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const ShellConfig& config() const { return config_; }
  const std::vector<std::string>& argv() const { return argv_; }

  void add_component(Component c) { components_.push_back(std::move(c)); }
  std::vector<std::string> page_scripts() const;

  // The presence manager's sending end, set before the components start;
  // asking for it earlier is a programming error. Any thread.
  Presence& presence() const;
  void set_presence(std::shared_ptr<Presence> presence) { presence_ = std::move(presence); }

  // The deep-link intake. Any thread.
  DeepLinkIntake& deep_links() { return deep_links_; }

  // The single-instance guard's bus name and connection; null before the
  // guard ran. GUI thread.
  SingleInstanceState* single_instance() const { return single_instance_.get(); }
  void set_single_instance(std::shared_ptr<SingleInstanceState> s) { single_instance_ = std::move(s); }

  // The tray's indicator; null until the tray is built. GUI thread.
  Indicator* indicator() const { return indicator_.get(); }
  void set_indicator(std::shared_ptr<Indicator> i) { indicator_ = std::move(i); }
  // The desktop's media player, set once the main window exists. GUI thread.
  void set_media_player(std::shared_ptr<MediaPlayer> m) { media_player_ = std::move(m); }
  MediaPlayer* media_player() const { return media_player_.get(); }

  // The page bridge's tables, held for the schemes and the message handler
  // that use them. GUI thread.
  void set_bridge(std::shared_ptr<bridge::Bridge> b) { bridge_ = std::move(b); }

  // GUI-thread only. Null before the set-up step creates the window.
  GtkWindow* main_window() const { return window_; }
  WebKitWebView* main_webview() const { return webview_; }
  void set_main_window(GtkWindow* w, WebKitWebView* v) { window_ = w, webview_ = v; }

  // Runs the components' init steps in order; an error stops there.
  Result<void> init_components();
  // Asks the GUI loop to deliver the exit event and end the process with code.
  void request_exit(int code);
  // Delivers the exit event (each component's on_exit) and exits. GUI thread.
  [[noreturn]] void exit_now(int code);

 private:
  ShellConfig config_;
  std::vector<std::string> argv_;
  std::vector<Component> components_;
  std::shared_ptr<Presence> presence_;
  DeepLinkIntake deep_links_;
  std::shared_ptr<SingleInstanceState> single_instance_;
  std::shared_ptr<Indicator> indicator_;
  std::shared_ptr<MediaPlayer> media_player_;
  std::shared_ptr<bridge::Bridge> bridge_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* webview_ = nullptr;
};

// The key under which windows and web views carry their label ("main").
inline constexpr const char* kLabelKey = "lumora-label";

// True on the thread that runs the GUI loop.
bool on_gui_thread();
// Queues fn on the GUI loop; calls from one thread run in the order posted.
void post_to_gui(std::function<void()> fn);
// Runs fn now on the GUI thread, else posts it there without waiting.
void run_on_gui(std::function<void()> fn);

// The program: builds and runs the application; never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace lumora
