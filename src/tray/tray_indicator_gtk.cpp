/*
 * Finds an AppIndicator library with dlopen, looks up its functions by name and uses them to show
 * a tray icon with a menu. The first call to indicator_api() installs the log filter, loads the
 * library and keeps the handle for later calls. A library that does not load ends the process,
 * whereas a missing function comes back as an error. Indicator::create() then writes the image
 * file, builds the object and activates it last; the destructor removes the file again.
 */
#include "tray/tray_indicator_gtk.h"

#include <dlfcn.h>
#include <gtk/gtk.h>

#include <glib/gstdio.h>

#include <cerrno>

#include "platform/fatal.h"

namespace lumora {

namespace {

// The few entry points used, declared here so no header of the library
// is needed at build time.
enum AppIndicatorCategory { kCategoryApplicationStatus = 0 };
// Passed as plain ints through the function pointers, so the values must match the library's own
// enums.
enum AppIndicatorStatus { kStatusPassive = 0, kStatusActive = 1 };
using NewFn = GObject* (*)(const char* id, const char* icon_name, int category);
using SetStatusFn = void (*)(GObject* self, int status);
using SetMenuFn = void (*)(GObject* self, GtkMenu* menu);
using SetTitleFn = void (*)(GObject* self, const char* title);
using SetIconFullFn = void (*)(GObject* self, const char* icon_name, const char* icon_desc);

// Handed out by indicator_api() only when every pointer is set, so callers need no null checks.
struct IndicatorApi {
  NewFn create;
  SetStatusFn set_status;
  SetMenuFn set_menu;
  SetTitleFn set_title;
  SetIconFullFn set_icon_full;
};

// Adds a failed name to missing instead of stopping, so one error can list all the absent
// functions, separated by commas.
template <class Fn>
bool bind(void* handle, const char* name, Fn& fn, std::string& missing) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!fn) missing += std::string(missing.empty() ? "" : ", ") + name;
  return fn != nullptr;
}

void drop_deprecation_notice(const char* domain, GLogLevelFlags level, const char* message, gpointer) {
  if (message && message == kIndicatorDeprecation) return;
  // This handler takes the place of the default one for the domain, so other messages must be
  // forwarded or they would be lost.
  g_log_default_handler(domain, level, message, nullptr);
}

// Loaded once; the library is never unloaded (it registers GObject types).
Result<IndicatorApi> indicator_api() {
  // A local static is initialized once, even with several threads arriving together; later calls
  // repeat only the symbol lookups.
  static void* handle = [] {
    // Before the load: the library may warn as soon as it is loaded.
    g_log_set_handler(kIndicatorLogDomain, GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                      drop_deprecation_notice, nullptr);
    LoadedLibrary lib = load_first_library(kIndicatorLibraries);
    // The load errors go on lines of their own, without a prefix.
    if (!lib.handle) fatal(indicator_load_failure(lib.errors));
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
    // RTLD_LOCAL keeps the library's symbols out of the global scope; they are reached through
    // dlsym on this handle.
    lib.handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (lib.handle) break;
    // dlerror() clears its message when read, so it is called once per failure and the result
    // kept.
    const char* error = dlerror();
    lib.errors.emplace_back(error ? error : name);
  }
  return lib;
}

Result<void> Indicator::load() {
  if (auto api = indicator_api(); !api) return Error{api.error()};
  return {};
}

Result<std::shared_ptr<Indicator>> Indicator::create(std::string_view id, std::string_view title,
                                                     const IconImage& image, std::string_view app_id, GtkMenu* menu) {
  auto api = indicator_api();
  if (!api) return Error{api.error()};
  // The constructor is private, which rules out make_shared. From here on an early return destroys
  // self, and with it an icon file already written.
  std::shared_ptr<Indicator> self(new Indicator());
  if (!image.rgba.empty()) {
    // Without a folder for it, the icon goes without its image.
    if (auto file = write_icon_file(image, app_id))
      self->icon_file_ = std::move(*file);
    else
      g_debug("the tray icon has no image: %s", file.error().c_str());
  }
  const std::string id_text(id), title_text(title);
  self->indicator_.reset(api->create(id_text.c_str(), self->icon_file_.c_str(), kCategoryApplicationStatus));
  GObject* indicator = self->indicator_.get();
  if (!indicator) return Error{"cannot create the tray icon " + id_text};
  // Sets the same path again to attach the title as the icon's description, which the create call
  // has no parameter for.
  if (!self->icon_file_.empty()) api->set_icon_full(indicator, self->icon_file_.c_str(), title_text.c_str());
  api->set_title(indicator, title_text.c_str());
  api->set_menu(indicator, menu);
  // Comes after the title and menu, so the item is already complete when it becomes active.
  api->set_status(indicator, kStatusActive);
  self->registration_ = std::make_unique<RegistrationRetry>(indicator, id_text);
  return self;
}

Indicator::~Indicator() { remove_icon_file(); }

// May be called more than once: the path is cleared at the end, so the destructor does nothing
// after an explicit call.
void Indicator::remove_icon_file() {
  if (icon_file_.empty()) return;
  g_autofree char* dir = g_path_get_dirname(icon_file_.c_str());
  g_unlink(icon_file_.c_str());
  g_rmdir(dir);
  icon_file_.clear();
}

}  // namespace lumora
