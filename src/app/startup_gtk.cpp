// run(): the start-up order. Each component's slot is filled here.
#include <gtk/gtk.h>

#include "app/app_gtk.h"
#include "app/config.h"
#include "app/lifecycle_gtk.h"
#include "build_config.h"
#include "desktop/activation_gtk.h"
#include "desktop/color_scheme_gtk.h"
#include "desktop/deep_link_gtk.h"
#include "desktop/scheme_registration_gtk.h"
#include "desktop/single_instance_gtk.h"
#include "media/mpris_gtk.h"
#include "page/page_dialogs_gtk.h"
#include "page/sandbox_gtk.h"
#include "page/web_bus_gtk.h"
#include "platform/fatal.h"
#include "presence/presence.h"
#include "tray/tray_gtk.h"
#include "window/main_window_gtk.h"

namespace lumora {

namespace {

// One name everywhere: WM_CLASS, the Wayland app_id and WebKit's MPRIS player
// are taken from these, and must match the launcher entry <app id>.desktop.
void set_identity(const ShellConfig& config) {
  g_set_prgname(config.identifier.c_str());
  g_set_application_name(config.product_name.c_str());
}

// GTK names the accessible application after the program name, the app id
// the window manager and the launcher match; a screen reader should say
// the product's name. The root is GTK's one toplevel accessible, so its
// class names only it.
void name_accessible_application() {
  AtkObject* root = atk_get_root();
  if (!root) return;
  ATK_OBJECT_GET_CLASS(root)->get_name = [](AtkObject*) -> const char* { return g_get_application_name(); };
}

void setup(App& app) {
  // A signal caught during start-up already took the quit path: no window.
  if (quit_requested()) return;
  follow_color_scheme();
  if (auto r = create_main_window(app); !r) fatal(Failure::Setup, r.error());
  start_media_player(app);
  start_scheme_registration(app);
  listen_for_deep_links(app);
  if (auto r = create_tray(app); !r) fatal(Failure::Setup, r.error());
}

}  // namespace

void run(int argc, char** argv) {
  name_session_bus();  // before any thread
  catch_quit_signals();
  ShellConfig config = build_shell_config();
  set_identity(config);
  // Lives for the whole process: run() never returns, and exit skips its end.
  App app(std::move(config), argc, argv);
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
  if (auto r = guard.init(app); !r) fatal(Failure::Build, guard.name + ": " + r.error());
  guard.init = nullptr;  // claimed; its exit reaction stays first among the components
  app.add_component(std::move(guard));
  // The web engine's bus, listening by the time the window is made.
  start_web_bus_filter(app.config().identifier);
  // 2. presence manager: its worker starts now, in the first instance only.
  app.set_presence(start_presence(app.config().discord_client_id, app.config().service_origin));
  // 3. deep-link facility.
  app.add_component(deep_link_component());
  // The desktop's media player reads the page's Media Session through its script.
  app.add_component(media_player_component(app));
  // The page's print() asks through the bridge, which knows the caller.
  app.add_component(print_component());
  // 4. external opener: links that ask for a new window reach it through
  //    the navigation policy (window/main_window_gtk.cpp), which sees real clicks.
  // 5. the page's commands: run_command (bridge/commands_gtk.h), called by the bridge.
  // 6. the close policy (hide while a tray can bring the window back, else
  //    quit) is installed on the window itself (window/close_policy_gtk.h).

  start_sandbox_probe();
  // Build: the GUI loop and the display, then the other components in order.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    fatal(Failure::Toolkit,
          std::string("cannot open display ") + (display && *display ? display : "(DISPLAY is not set)"));
  }
  // GTK's start has just set the window class to the capitalised program
  // name; StartupWMClass names the app id as it is.
  gdk_set_program_class(app.config().identifier.c_str());
  name_accessible_application();
  if (auto r = app.init_components(); !r) fatal(Failure::Build, r.error());
  quit_when_session_bus_closes(app);

  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        setup(*static_cast<App*>(data));
        return G_SOURCE_REMOVE;
      },
      &app, nullptr);
  gtk_main();
  app.exit_now(0);
}

}  // namespace lumora
