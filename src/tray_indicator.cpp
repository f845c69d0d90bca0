#include "tray_indicator.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <glib/gstdio.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "desktop/session_bus.h"

namespace lumora {

namespace {

// The few entry points used, declared here so no header of the library
// is needed at build time.
enum AppIndicatorCategory { kCategoryApplicationStatus = 0 };
enum AppIndicatorStatus { kStatusPassive = 0, kStatusActive = 1 };
using NewFn = GObject* (*)(const char* id, const char* icon_name, int category);
using SetStatusFn = void (*)(GObject* self, int status);
using SetMenuFn = void (*)(GObject* self, GtkMenu* menu);
using SetTitleFn = void (*)(GObject* self, const char* title);
using SetIconFullFn = void (*)(GObject* self, const char* icon_name, const char* icon_desc);

struct IndicatorApi {
  NewFn create;
  SetStatusFn set_status;
  SetMenuFn set_menu;
  SetTitleFn set_title;
  SetIconFullFn set_icon_full;
};

template <class Fn>
bool bind(void* handle, const char* name, Fn& fn, std::string& missing) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!fn) missing += std::string(missing.empty() ? "" : ", ") + name;
  return fn != nullptr;
}

[[noreturn]] void die(const std::string& message, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  // The shell's fatal-error format, with the load errors on lines of their own.
  std::string_view where = file;
  if (auto at = where.rfind("src/"); at != std::string_view::npos) where.remove_prefix(at);
  std::fprintf(stderr, "lumora: fatal error in thread 'main' at %.*s:%d:\n%s\n", int(where.size()), where.data(),
               line, message.c_str());
  std::fflush(stderr);
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

// Loaded once; the library is never unloaded (it registers GObject types).
Result<IndicatorApi> indicator_api() {
  static void* handle = [] {
    LoadedLibrary lib = load_first_library(kIndicatorLibraries);
    if (!lib.handle) die(indicator_load_failure(lib.errors));
    return lib.handle;
  }();
  IndicatorApi api{};
  std::string missing;
  bind(handle, "app_indicator_new", api.create, missing);
  bind(handle, "app_indicator_set_status", api.set_status, missing);
  bind(handle, "app_indicator_set_menu", api.set_menu, missing);
  bind(handle, "app_indicator_set_title", api.set_title, missing);
  bind(handle, "app_indicator_set_icon_full", api.set_icon_full, missing);
  if (!missing.empty()) return Error{"the AppIndicator library lacks " + missing};
  return api;
}

}  // namespace

LoadedLibrary load_first_library(std::span<const char* const> names) {
  LoadedLibrary lib;
  for (const char* name : names) {
    if ((lib.handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL))) break;
    const char* error = dlerror();
    lib.errors.emplace_back(error ? error : name);
  }
  return lib;
}

std::string indicator_load_failure(const std::vector<std::string>& errors) {
  std::string message = "Failed to load ayatana-appindicator3 or appindicator3 dynamic library";
  for (const auto& error : errors) message += "\n" + error;
  return message;
}

Result<std::shared_ptr<Indicator>> Indicator::create(std::string_view id, std::string_view title,
                                                     const IconImage& image, std::string_view app_id,
                                                     GtkMenu* menu) {
  auto api = indicator_api();
  if (!api) return Error{api.error()};
  std::shared_ptr<Indicator> self(new Indicator());
  // Bounded: a frozen bus would otherwise hold the GUI thread.
  self->bus_ = shared_session_bus(kSessionBusBound);
  if (!image.rgba.empty()) {
    // Without a folder for it, the icon goes without its image.
    if (auto file = write_icon_file(image, app_id))
      self->icon_file_ = std::move(*file);
    else
      g_debug("the tray icon has no image: %s", file.error().c_str());
  }
  const std::string id_text(id), title_text(title);
  self->id_ = id_text;
  self->indicator_ = api->create(id_text.c_str(), self->icon_file_.c_str(), kCategoryApplicationStatus);
  if (!self->indicator_) return Error{"cannot create the tray icon " + id_text};
  if (!self->icon_file_.empty()) api->set_icon_full(self->indicator_, self->icon_file_.c_str(), title_text.c_str());
  api->set_title(self->indicator_, title_text.c_str());
  api->set_menu(self->indicator_, menu);
  api->set_status(self->indicator_, kStatusActive);
  // libayatana-appindicator 0.5.92 can see the panel's watcher before its
  // own bus connection is set up; it then logs a g_dbus_proxy_new critical
  // and never registers, so the icon never shows. Its item object is still
  // exported once the connection arrives, so register that ourselves when
  // the library stays unconnected. Drop when the library orders the two.
  if (self->bus_ && g_object_class_find_property(G_OBJECT_GET_CLASS(self->indicator_), "connected"))
    self->check_source_ = g_timeout_add_seconds(
        2,
        [](gpointer p) -> gboolean {
          auto* self = static_cast<Indicator*>(p);
          if (self->check_registration()) return G_SOURCE_CONTINUE;
          self->check_source_ = 0;
          return G_SOURCE_REMOVE;
        },
        self.get());
  return self;
}

std::string indicator_object_path(std::string_view id) {
  std::string path = "/org/ayatana/NotificationItem/";
  for (char c : id) path += g_ascii_isalnum(c) ? c : '_';
  return path;
}

bool Indicator::check_registration() {
  gboolean connected = FALSE;
  g_object_get(indicator_, "connected", &connected, nullptr);
  if (connected || checks_left_ == 0) return false;
  --checks_left_;
  // Only an object that really is our item goes to the watcher. The
  // indicator lives as long as the process, so the calls may point at it.
  const std::string path = indicator_object_path(id_);
  struct Pending {
    Indicator* self;
    std::string path;
  };
  g_dbus_connection_call(
      bus_, g_dbus_connection_get_unique_name(bus_), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (!reply) return;
        g_autoptr(GVariant) boxed = nullptr;
        g_variant_get(reply, "(v)", &boxed);
        Indicator* self = pending->self;
        if (!g_variant_is_of_type(boxed, G_VARIANT_TYPE_STRING) || self->id_ != g_variant_get_string(boxed, nullptr))
          return;
        g_dbus_connection_call(
            self->bus_, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
            "RegisterStatusNotifierItem", g_variant_new("(s)", pending->path.c_str()), nullptr,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              g_autoptr(GVariant) ok = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
              if (ok) static_cast<Indicator*>(data)->checks_left_ = 0;
            },
            self);
      },
      new Pending{this, path});
  return true;
}

Indicator::~Indicator() {
  if (check_source_) g_source_remove(check_source_);
  if (indicator_) g_object_unref(indicator_);
  if (bus_) g_object_unref(bus_);
  remove_icon_file();
}

void Indicator::remove_icon_file() {
  if (icon_file_.empty()) return;
  g_autofree char* dir = g_path_get_dirname(icon_file_.c_str());
  g_unlink(icon_file_.c_str());
  g_rmdir(dir);
  icon_file_.clear();
}

}  // namespace lumora
