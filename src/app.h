// The application object: start-up order, shared state, the GUI loop,
// shell events and exit.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "bridge/call.h"
#include "config.h"
#include "platform/result.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace lumora {

class App;

// Values shared between Parts, keyed by their type; readable from any thread.
class SharedState {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    values_[typeid(T)] = std::move(value);
  }
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(typeid(T));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  // A value that was never registered is a programming error.
  template <class T>
  T& get() const {
    auto value = try_get<T>();
    if (!value) missing(typeid(T).name());
    return *value;
  }

 private:
  [[noreturn]] static void missing(const char* type);
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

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
  SharedState& state() { return state_; }
  const std::vector<std::string>& argv() const { return argv_; }

  void add_component(Component c) { components_.push_back(std::move(c)); }
  std::vector<std::string> page_scripts() const;
  void set_command_handler(bridge::CommandHandler h) { handler_ = std::move(h); }
  const bridge::CommandHandler& command_handler() const { return handler_; }

  // GUI-thread only. Null before the set-up step creates the window.
  GtkWindow* main_window() const { return window_; }
  WebKitWebView* main_webview() const { return webview_; }
  void set_main_window(GtkWindow* w, WebKitWebView* v) { window_ = w, webview_ = v; }

  // Shell events ("deep-link://new-url"): listeners run on the emitting
  // thread, before emit returns.
  using Listener = std::function<void(const std::string& payload)>;
  void listen(const std::string& event, Listener l);
  void emit(const std::string& event, const std::string& payload);

  // Runs the components' init steps in order; an error stops there.
  Result<void> init_components();
  // Asks the GUI loop to deliver the exit event and end the process with code.
  void request_exit(int code);
  // Delivers the exit event (each component's on_exit) and exits. GUI thread.
  [[noreturn]] void exit_now(int code);

 private:
  ShellConfig config_;
  std::vector<std::string> argv_;
  SharedState state_;
  std::vector<Component> components_;
  bridge::CommandHandler handler_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* webview_ = nullptr;
  std::mutex listeners_mutex_;
  std::multimap<std::string, Listener> listeners_;
};

// The tray's quit: clear the Discord activity (not waited for), then exit 0.
void quit(App& app);

// The key under which windows and web views carry their label ("main").
inline constexpr const char* kLabelKey = "lumora-label";

// True on the thread that runs the GUI loop.
bool on_gui_thread();
// Queues fn on the GUI loop; calls from one thread run in the order posted.
void post_to_gui(std::function<void()> fn);
// Runs fn now on the GUI thread, else posts it there without waiting.
void run_on_gui(std::function<void()> fn);

// Fatal start-up failure: one line on standard error, then SIGABRT.
[[noreturn]] void fatal(std::string_view prefix, std::string_view description,
                        const char* file = __builtin_FILE(), int line = __builtin_LINE());

// The program: builds and runs the application; never returns.
[[noreturn]] void run(int argc, char** argv);

}  // namespace lumora
