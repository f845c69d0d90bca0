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
#include "desktop/deep_link_gtk.h"
#include "desktop/opener_gtk.h"
#include "desktop/scheme_registration_gtk.h"
#include "desktop/single_instance_gtk.h"
#include "media/mpris_gtk.h"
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
  if (auto r = create_main_window(app); !r) fatal("Failed to setup app: ", r.error());
  start_media_player(app);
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
  ShellConfig config = build_config_on_thread();
  set_identity(config);
  static App app(std::move(config), argc, argv);

  // 1. single-instance guard: first, so a later launch hands off before any window.
  app.add_component(single_instance_component([](App& app, const std::vector<std::string>& argv, const std::string&) {
    app.deep_links().take_launch_arguments(argv);
    show_main_window(app);
  }));
  // 2. presence manager: its worker starts now, in every process.
  app.set_presence(start_presence(app.config().discord_client_id, app.config().service_origin));
  // 3. deep-link facility.
  app.add_component(deep_link_component());
  // 4. external opener, with the link-click script.
  app.add_component({.name = "opener", .page_script = std::string(embedded::link_click_js)});
  // The desktop's media player reads the page's Media Session through its script.
  app.add_component(media_player_component(app));
  // 5. the page's commands: run_command (commands.cpp), called by the bridge.
  // 6. the close policy (hide while a tray can bring the window back, else
  //    quit) is installed on the window itself (main_window.cpp).

  start_sandbox_probe();
  // Build: the GUI loop and the display first, then the components in order.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    fatal("Failed to initialize gtk backend!",
          std::string("cannot open display ") + (display && *display ? display : "(DISPLAY is not set)"));
  }
  // GTK's start has just set the window class to the capitalised program
  // name; StartupWMClass names the app id as it is.
  gdk_set_program_class(app.config().identifier.c_str());
  if (auto r = app.init_components(); !r) fatal("erro ao abrir o Lumora", r.error());
  quit_on_signals(app);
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
