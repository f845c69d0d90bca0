// run(): the start-up order. Each component's slot is filled here.
#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdlib>
#include <optional>

#include "app/app_gtk.h"
#include "app/config.h"
#include "app/embedded.h"
#include "app/lifecycle_gtk.h"
#include "build_config.h"
#include "desktop/activation_gtk.h"
#include "desktop/deep_link_gtk.h"
#include "desktop/opener_gtk.h"
#include "desktop/scheme_registration_gtk.h"
#include "desktop/single_instance_gtk.h"
#include "page/sandbox_gtk.h"
#include "presence/presence.h"
#include "tray/tray_gtk.h"
#include "window/main_window_gtk.h"

namespace lumora {

namespace {

// The configuration is materialised on a short-lived thread with a large
// stack, so a big record never strains the main thread's stack.
ShellConfig build_config_on_thread() {
  struct Job {
    std::optional<ShellConfig> config;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    pthread_setname_np(pthread_self(), "config");
    static_cast<Job*>(p)->config = build_shell_config();
    return nullptr;
  };
  if (int err = pthread_create(&thread, &attr, body, &job); err != 0)
    fatal("erro ao abrir o Lumora", std::string("cannot start the configuration thread: ") + strerror(err));
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  return std::move(*job.config);
}

// One name everywhere: WM_CLASS, the Wayland app_id and WebKit's MPRIS player
// are taken from these, and must match the launcher entry <app id>.desktop.
void set_identity(const ShellConfig& config) {
  g_set_prgname(config.identifier.c_str());
  g_set_application_name(config.product_name.c_str());
}

void setup(App& app) {
  // A signal caught during start-up already took the quit path: no window.
  if (quit_requested()) return;
  if (auto r = create_main_window(app); !r) fatal("Failed to setup app: ", r.error());
  start_scheme_registration(app);
  listen_for_deep_links(app);
  if (auto r = create_tray(app); !r) fatal("Failed to setup app: ", r.error());
}

}  // namespace

void quit(App& app) {
  app.presence().enqueue(PresenceRequest::clear());
  app.request_exit(0);
}

void run(int argc, char** argv) {
  catch_quit_signals();
  ShellConfig config = build_config_on_thread();
  set_identity(config);
  static App app(std::move(config), argc, argv);
  quit_on_signals(app);

  // 1. single-instance guard: first, before the display is opened and
  //    before anything the first instance needs, so a later launch hands
  //    off with neither.
  Component guard = single_instance_component(
      [](App& app, const std::vector<std::string>& argv, const std::string&, const LaunchTokens& tokens) {
        use_activation_token(app, tokens);
        app.deep_links().take_launch_arguments(argv);
        show_main_window(app);
      });
  if (auto r = guard.init(app); !r) fatal("erro ao abrir o Lumora", guard.name + ": " + r.error());
  guard.init = nullptr;  // claimed; its exit reaction stays first among the components
  app.add_component(std::move(guard));
  // 2. presence manager: its worker starts now, in the first instance only.
  app.set_presence(start_presence(app.config().discord_client_id, app.config().service_origin));
  // 3. deep-link facility.
  app.add_component(deep_link_component());
  // 4. external opener, with the link-click script.
  app.add_component({.name = "opener", .page_script = std::string(embedded::link_click_js)});
  // 5. the page's commands: run_command (commands.cpp), called by the bridge.
  // 6. the close policy (hide while a tray can bring the window back, else
  //    quit) is installed on the window itself (main_window.cpp).

  start_sandbox_probe();
  // Build: the GUI loop and the display, then the other components in order.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    fatal("Failed to initialize gtk backend!",
          std::string("cannot open display ") + (display && *display ? display : "(DISPLAY is not set)"));
  }
  // GTK's start has just set the window class to the capitalised program
  // name; StartupWMClass names the app id as it is.
  gdk_set_program_class(app.config().identifier.c_str());
  if (auto r = app.init_components(); !r) fatal("erro ao abrir o Lumora", r.error());
  quit_when_session_bus_closes(app);

  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer) -> gboolean {
        setup(app);
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
  gtk_main();
  app.exit_now(0);
}

}  // namespace lumora
