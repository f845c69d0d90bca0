#include "tray_indicator.h"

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

// Loaded once; the library is never unloaded (it registers GObject types).
Result<IndicatorApi> indicator_api() {
  static void* handle = [] {
    LoadedLibrary lib = load_first_library(kIndicatorLibraries);
    // The load errors go on lines of their own, without a prefix.
    if (!lib.handle) abort_with_report("main", indicator_load_failure(lib.errors));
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

Result<std::string> write_icon_file(const IconImage& image) {
  if (image.rgba.size() != size_t(image.width) * image.height * 4 || image.width == 0)
    return Error{"the tray icon image is not " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                 " RGBA"};
  // A fresh private folder: a fixed name in a shared folder could be
  // planted or swapped by another user.
  g_autofree char* dir = g_build_filename(g_get_user_runtime_dir(), "lumora-tray-XXXXXX", nullptr);
  if (!g_mkdtemp_full(dir, 0700))
    return Error{std::string("cannot create a folder for the tray icon in ") + g_get_user_runtime_dir() + ": " +
                 g_strerror(errno)};
  g_autofree char* path = g_build_filename(dir, "lumora-tray.png", nullptr);
  g_autoptr(GdkPixbuf) pixbuf = gdk_pixbuf_new_from_data(
      const_cast<guchar*>(reinterpret_cast<const guchar*>(image.rgba.data())),
                                                         GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                                         int(image.height), int(image.width * 4), nullptr, nullptr);
  g_autoptr(GError) error = nullptr;
  if (!gdk_pixbuf_save(pixbuf, path, "png", &error, nullptr)) {
    g_rmdir(dir);
    return Error{std::string("cannot write the tray icon ") + path + ": " + error->message};
  }
  return std::string(path);
}

Result<std::shared_ptr<Indicator>> Indicator::create(std::string_view id, std::string_view title,
                                                     const IconImage& image, GtkMenu* menu) {
  auto api = indicator_api();
  if (!api) return Error{api.error()};
  std::shared_ptr<Indicator> self(new Indicator());
  if (!image.rgba.empty()) {
    auto file = write_icon_file(image);
    if (!file) return Error{file.error()};
    self->icon_file_ = std::move(*file);
  }
  const std::string id_text(id), title_text(title);
  self->indicator_ = api->create(id_text.c_str(), self->icon_file_.c_str(), kCategoryApplicationStatus);
  if (!self->indicator_) return Error{"cannot create the tray icon " + id_text};
  if (!self->icon_file_.empty()) api->set_icon_full(self->indicator_, self->icon_file_.c_str(), title_text.c_str());
  api->set_title(self->indicator_, title_text.c_str());
  api->set_menu(self->indicator_, menu);
  api->set_status(self->indicator_, kStatusActive);
  self->registration_ = std::make_unique<RegistrationRetry>(self->indicator_, id_text);
  return self;
}

Indicator::~Indicator() {
  registration_.reset();
  if (indicator_) g_object_unref(indicator_);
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
